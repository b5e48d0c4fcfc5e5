// kavri_mkvoicetemplate OUTPUT: writes the recording template, an empty wave
// in the format every new recording takes (8,000 samples per second, mono,
// 16-bit), whole or not at all.
#include "platform/voxcodec/ImaAdpcm.h"
#include "platform/voxcodec/WaveFile.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    platform::voxcodec::PcmWave wave;
    wave.sampleRate = platform::voxcodec::kSampleRate;
    wave.channels = 1;
    QString error;
    if (!platform::voxcodec::writeWaveFile(QString::fromLocal8Bit(argv[1]), wave, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(error));
        return 1;
    }
    return 0;
}
