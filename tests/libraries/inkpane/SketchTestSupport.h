/*
 * Turns rows of characters into pictures and back, so the tests can state their start and expected
 * pictures as text and get readable differences on failure. A fake clipboard stands in for the
 * desktop's and keeps its picture in memory.
 */
#pragma once
// Small pictures written as text for the Inkpane tests: '#' black, '.' white,
// any other character a colour of its own ('a' to 'z'), rows from the top.

#include "libraries/inkpane/PictureClipboard.h"
#include "sync/records/picture/Picture.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace inkpane::test {

// Needs at least one row, and no row shorter than the first, whose length sets the width.
inline picture::Picture fromArt(const std::vector<std::string>& rows) {
    picture::Picture p(int(rows.front().size()), int(rows.size()));
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            const char c = rows[size_t(y)][size_t(x)];
            // A letter becomes a grey by its place in the alphabet: 'a' is 0x010101 and 'c' is
            // 0x030303.
            p.setPixel(x, y,
                       c == '#'   ? picture::kBlack
                       : c == '.' ? picture::kWhite
                                  : picture::Rgb(0x010101) * picture::Rgb(c - 'a' + 1));
        }
    }
    return p;
}

// The reverse of fromArt() for the colours it makes. Only the low byte is read: 0x030303 gives 'a'
// + 3 - 1, which is 'c'.
inline std::vector<std::string> toArt(const picture::Picture& p) {
    std::vector<std::string> rows;
    for (int y = 0; y < p.height(); ++y) {
        std::string row;
        for (int x = 0; x < p.width(); ++x) {
            const picture::Rgb rgb = p.pixel(x, y);
            row += rgb == picture::kBlack   ? '#'
                   : rgb == picture::kWhite ? '.'
                                            : char('a' + int(rgb & 0xFF) - 1);
        }
        rows.push_back(row);
    }
    return rows;
}

class FakeClipboard : public PictureClipboard {
public:
    void setPicture(const picture::Picture& p) override { held = p; }
    std::optional<picture::Picture> picture() const override { return held; }
    // Public, so a test can fill it beforehand and inspect it afterwards. Without a value the
    // clipboard holds no picture.
    std::optional<picture::Picture> held;
};

} // namespace inkpane::test
