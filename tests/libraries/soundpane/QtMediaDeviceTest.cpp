/*
 * Runs the Qt media device through one session on a wave file with no input and no output device.
 * Opening and measuring depend on the file alone, so they succeed while play() and record() return
 * false and leave the mode at Stopped. A save without a recording succeeds and leaves the wave as
 * it was.
 */
#include "libraries/soundpane/QtMediaDevice.h"

#include "SoundpaneFakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace soundpane;
using namespace soundpane::testing;

namespace {

// Null devices stand for a computer without sound hardware; the file side
// works all the same.
TEST(QtMediaDevice, WithoutHardwareOpensMeasuresAndRefusesToPlay) {
    Folders folders;
    ASSERT_TRUE(vox::writeWaveFile(folders.file("KavriX.wav"), toneWave(1500)));
    QtMediaDevice device{QAudioDevice(), QAudioDevice()};
    EXPECT_FALSE(device.canPlay());
    EXPECT_FALSE(device.canRecord());
    EXPECT_EQ(device.mode(), MediaMode::NotOpen);

    ASSERT_TRUE(device.open(folders.file("KavriX.wav")));
    EXPECT_EQ(device.mode(), MediaMode::Stopped);
    EXPECT_EQ(device.lengthMs(), 1500);
    EXPECT_FALSE(device.play(0));
    EXPECT_FALSE(device.record());
    EXPECT_EQ(device.mode(), MediaMode::Stopped);
    EXPECT_TRUE(device.save()) << "nothing recorded, nothing to write";
    EXPECT_EQ(vox::readWaveFile(folders.file("KavriX.wav"))->lengthMs(), 1500);

    // Four bytes are no complete wave, so open() fails; the length must then drop from 1500 to 0
    // and not linger from the earlier file.
    writeAll(folders.file("bad.wav"), "RIFF");
    EXPECT_FALSE(device.open(folders.file("bad.wav")));
    EXPECT_EQ(device.lengthMs(), 0);
    device.close();
    EXPECT_EQ(device.mode(), MediaMode::NotOpen);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
