#pragma once
// The two payloads the program carries, by their resource numbers: the
// loader (131) and the operating-system image (133). They are sent exactly as
// stored; nothing here looks inside them.

#include <QByteArray>
#include <QString>
#include <optional>

namespace firmflash {

enum class PayloadId { Loader = 131, Image = 133 };

class FlashPayloads {
public:
    virtual ~FlashPayloads() = default;
    // The payload's bytes, or nullopt when it cannot be loaded.
    virtual std::optional<QByteArray> Load(PayloadId id) const;
};

// The word its error text uses: "PFU" for the loader, "PDA" for the image.
QString payloadWord(PayloadId id);

} // namespace firmflash
