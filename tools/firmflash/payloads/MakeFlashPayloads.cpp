// Writes the two stand-in payloads Firmflash carries: a loader of Motorola
// S-records with CR LF line ends, exactly kLoaderSize bytes, and an
// operating-system image of text records, exactly kImageSize bytes. The real
// payloads are the handheld maker's; these have their sizes and shapes, so
// the transfer, its blocks and its progress run as they would with the real
// ones. The content is deterministic, so a rebuild gives the same bytes.
//
// usage: firmflash_payloads OUTPUT_FOLDER   (writes loader.s19 and image.ros)

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr std::size_t kLoaderSize = 49588;
constexpr std::size_t kImageSize = 3026260;
constexpr std::size_t kDataPerRecord = 32;

std::string hexByte(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// One S-record: type, count, address of `addressBytes`, data, checksum, CR LF.
std::string sRecord(char type, std::uint32_t address, int addressBytes, const std::string& data) {
    const unsigned count = static_cast<unsigned>(addressBytes + data.size() + 1);
    unsigned sum = count;
    std::string line = std::string("S") + type + hexByte(count);
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned byte = (address >> (8 * i)) & 0xFF;
        sum += byte;
        line += hexByte(byte);
    }
    for (const char c : data) {
        const unsigned byte = static_cast<unsigned char>(c);
        sum += byte;
        line += hexByte(byte);
    }
    return line + hexByte(~sum & 0xFF) + "\r\n";
}

class Noise {
public:
    std::uint8_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<std::uint8_t>(m_state >> 24);
    }

private:
    std::uint64_t m_state = 0x2545F4914F6CDD1DULL;
};

// A header record, full data records of 24-bit addresses, one shorter data
// record that makes the size come out exact, and the end record.
std::string makeLoader() {
    Noise noise;
    std::string header = "RUVO loader";
    const std::size_t fullLine = sRecord('2', 0, 3, std::string(kDataPerRecord, 'x')).size();
    const std::size_t endLine = sRecord('8', 0, 3, "").size();
    for (;;) {
        const std::size_t fixed = sRecord('0', 0, 2, header).size() + endLine;
        const std::size_t rest = kLoaderSize - fixed;
        const std::size_t emptyLine = sRecord('2', 0, 3, "").size();
        // The last record holds 1 to kDataPerRecord bytes, two digits each.
        for (std::size_t full = rest / fullLine; full + 1 > 0; --full) {
            const std::size_t left = rest - full * fullLine;
            if (left > emptyLine && (left - emptyLine) % 2 == 0 &&
                (left - emptyLine) / 2 <= kDataPerRecord) {
                std::string loader = sRecord('0', 0, 2, header);
                std::uint32_t address = 0x010000;
                auto data = [&noise](std::size_t n) {
                    std::string bytes;
                    for (std::size_t i = 0; i < n; ++i) {
                        bytes += static_cast<char>(noise.next());
                    }
                    return bytes;
                };
                for (std::size_t i = 0; i < full; ++i) {
                    loader += sRecord('2', address, 3, data(kDataPerRecord));
                    address += kDataPerRecord;
                }
                loader += sRecord('2', address, 3, data((left - emptyLine) / 2));
                loader += sRecord('8', 0x010000, 3, "");
                return loader;
            }
            if (full == 0) {
                break;
            }
        }
        header += '.';
    }
}

// Lines of "R", an eight-digit offset, 64 digits and CR LF; the last line is
// cut to fit.
std::string makeImage() {
    Noise noise;
    std::string image;
    image.reserve(kImageSize);
    std::uint32_t offset = 0;
    while (image.size() < kImageSize) {
        std::string line = "R";
        for (int i = 3; i >= 0; --i) {
            line += hexByte((offset >> (8 * i)) & 0xFF);
        }
        for (int i = 0; i < 32; ++i) {
            line += hexByte(noise.next());
        }
        line += "\r\n";
        image += line;
        offset += 32;
    }
    image.resize(kImageSize - 2);
    image += "\r\n";
    return image;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: firmflash_payloads OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string loader = makeLoader();
    const std::string image = makeImage();
    if (loader.size() != kLoaderSize || image.size() != kImageSize) {
        std::cerr << "firmflash_payloads: sizes came out wrong\n";
        return 1;
    }
    if (!writeFile(folder + "/loader.s19", loader) || !writeFile(folder + "/image.ros", image)) {
        std::cerr << "firmflash_payloads: cannot write into " << folder << "\n";
        return 1;
    }
    return 0;
}
