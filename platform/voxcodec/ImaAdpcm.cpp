/*
 * Packs 16-bit samples into blocks of 4-bit codes and unpacks them again. Each block starts with a
 * header holding its first sample in full, the step index and a fill marker; the codes follow two
 * to a byte, low nibble first. Encoder and decoder share State, whose apply() turns a code into
 * the next sample and moves the step. decodeSample() checks each header before using it, and
 * sampleDefect() reports the outcome of such a decode as text.
 */
#include "platform/voxcodec/ImaAdpcm.h"

#include <QtEndian>
#include <algorithm>

namespace platform::voxcodec {

namespace {

// Added to the step index after each code. Small codes shrink the step by one place, large ones
// grow it by up to eight; the second half repeats the first because bit 3 is only the sign.
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The last place in kStepTable; an index above it would read past the table.
constexpr int kMaxIndex = 88;

// Header byte 3: 0 in every block but a last one whose final nibble is only
// filling.
constexpr quint8 kNoFill = 0;
constexpr quint8 kLastNibbleIsFill = 1;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The decoder's state; the encoder runs the same one so both sides agree.
struct State {
    int predictor = 0;
    int index = 0;

    // Bits 4, 2 and 1 add a whole, a half and a quarter step, and bit 8 makes the change negative.
    // From predictor 0 and index 0 the step is 7, so code 7 gives 0 + 7 + 3 + 1 = 11 and moves the
    // index to 8, where the step is 16.
    qint16 apply(int nibble) {
        const int step = kStepTable[index];
        // An eighth of a step is always added, which puts the result near the middle of the range
        // of differences that share a code.
        int diff = step >> 3;
        if (nibble & 4)
            diff += step;
        if (nibble & 2)
            diff += step >> 1;
        if (nibble & 1)
            diff += step >> 2;
        // Loud passages can overshoot 16 bits; they stay at the limit instead of wrapping round to
        // the other sign.
        predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kIndexTable[nibble], 0, kMaxIndex);
        return static_cast<qint16>(predictor);
    }

    // Takes the step apart greedily, largest part first. Sample 10 from predictor 0 at step 7: 10
    // takes the whole step and leaves 3, 3 takes the half and leaves 0, so the code is 6, which
    // decodes to exactly 10.
    int encode(qint16 sample) {
        const int step = kStepTable[index];
        int diff = sample - predictor;
        int nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        if (diff >= step) {
            nibble |= 4;
            diff -= step;
        }
        if (diff >= step >> 1) {
            nibble |= 2;
            diff -= step >> 1;
        }
        if (diff >= step >> 2)
            nibble |= 1;
        // The predictor must follow the decoded value, not the true sample, so that rounding
        // errors are corrected by the next code instead of adding up.
        apply(nibble);
        return nibble;
    }
};

} // namespace

QByteArray encodeSample(std::span<const qint16> samples) {
    QByteArray out;
    const size_t blocks = (samples.size() + kSamplesPerBlock - 1) / kSamplesPerBlock;
    out.reserve(static_cast<qsizetype>(blocks * kBlockBytes));
    // Lives across the blocks: the predictor is set anew from each first sample, but the index
    // carries on, so a new block starts with a step already fitted to the sound.
    State state;
    for (size_t first = 0; first < samples.size(); first += kSamplesPerBlock) {
        const size_t count = std::min<size_t>(kSamplesPerBlock, samples.size() - first);
        // The header carries one sample, so an even count leaves an odd number of codes: 4 samples
        // make 3 codes in 2 bytes, with one nibble to spare.
        const bool fill = (count - 1) % 2 == 1;
        state.predictor = samples[first];
        char header[kBlockHeaderBytes];
        qToLittleEndian(static_cast<qint16>(state.predictor), header);
        header[2] = static_cast<char>(state.index);
        header[3] = static_cast<char>(fill ? kLastNibbleIsFill : kNoFill);
        out.append(header, kBlockHeaderBytes);
        for (size_t i = 1; i < count; i += 2) {
            // The low nibble is encoded first because each call advances the state, and the
            // decoder reads in the same order.
            const int low = state.encode(samples[first + i]);
            // The filling nibble is a zero that the decoder never plays.
            const int high = i + 1 < count ? state.encode(samples[first + i + 1]) : 0;
            out.append(static_cast<char>(low | (high << 4)));
        }
    }
    return out;
}

std::optional<std::vector<qint16>> decodeSample(const QByteArray& bytes, QString* error) {
    // Checked before anything is reserved, so the size of the input bounds the memory taken.
    if (bytes.size() > kMaxSampleBytes) {
        setError(error, QStringLiteral("the voice sample is too large"));
        return std::nullopt;
    }
    std::vector<qint16> out;
    out.reserve(static_cast<size_t>(bytes.size() / kBlockBytes + 1) * kSamplesPerBlock);
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size; at += kBlockBytes) {
        const qsizetype blockBytes = std::min<qsizetype>(kBlockBytes, size - at);
        const bool last = at + blockBytes == size;
        const quint8* block = data + at;
        if (blockBytes < kBlockHeaderBytes) {
            setError(error, QStringLiteral("the voice sample ends inside a block header"));
            return std::nullopt;
        }
        // A fresh state filled from the header, so a block decodes without the ones before it.
        State state;
        state.predictor = qFromLittleEndian<qint16>(block);
        state.index = block[2];
        const quint8 marker = block[3];
        // Must come before the first apply(), which uses the index on the table unchecked. The
        // byte is unsigned, so only the upper end needs a test.
        if (state.index > kMaxIndex) {
            setError(error, QStringLiteral("the voice sample holds a bad step index"));
            return std::nullopt;
        }
        const bool fill = marker == kLastNibbleIsFill;
        // Filling is accepted only in the last block, and only when a code byte follows the
        // header, since otherwise there is no nibble to skip.
        if ((marker != kNoFill && !fill) || (fill && (!last || blockBytes == kBlockHeaderBytes))) {
            setError(error, QStringLiteral("the voice sample holds a bad block marker"));
            return std::nullopt;
        }
        out.push_back(static_cast<qint16>(state.predictor));
        for (qsizetype i = kBlockHeaderBytes; i < blockBytes; ++i) {
            out.push_back(state.apply(block[i] & 0x0F));
            // Drops just the high nibble of the final byte, so the sample count comes out as it
            // was before encoding.
            if (!(fill && i + 1 == blockBytes))
                out.push_back(state.apply(block[i] >> 4));
        }
    }
    return out;
}

// An empty result means the bytes decode. Empty input is refused here, though decodeSample() turns
// it into zero samples without an error.
QString sampleDefect(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return QStringLiteral("empty");
    // One block header is one sample: nothing shorter holds a sound.
    if (bytes.size() < kBlockHeaderBytes)
        return QStringLiteral("shorter than the smallest sample (%1 bytes)").arg(bytes.size());
    QString error;
    if (!decodeSample(bytes, &error))
        return error;
    return {};
}

} // namespace platform::voxcodec
