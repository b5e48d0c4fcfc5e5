#pragma once
// The voice codec as the dialog calls it: one conversion each way, in a
// folder that holds the parameter file and the files it names. The real one
// is the codec stand-in; tests put a fake in its place.

#include "platform/voxcodec/VoxCodec.h"

namespace soundpane {

class SampleCodec {
public:
    virtual ~SampleCodec() = default;
    virtual platform::voxcodec::VoxResult encode(const QString& folder) = 0;
    virtual platform::voxcodec::VoxResult decode(const QString& folder) = 0;
};

class VoxSampleCodec final : public SampleCodec {
public:
    platform::voxcodec::VoxResult encode(const QString& folder) override {
        return platform::voxcodec::encodeInFolder(folder);
    }
    platform::voxcodec::VoxResult decode(const QString& folder) override {
        return platform::voxcodec::decodeInFolder(folder);
    }
};

} // namespace soundpane
