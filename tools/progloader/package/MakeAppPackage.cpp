// Writes the stand-in handheld application Progloader carries: a package of
// exactly kPackageSize bytes in the handheld's application package layout
// (header length, signature, info value, 20-byte name block, the rest of the
// header, the 408-byte block, then the image with its own header), named
// "Tessmaze". Deterministic, so a rebuild gives the same bytes.
//
// usage: progloader_package OUTPUT_FILE

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr std::size_t kPackageSize = 43248;
constexpr std::size_t kHeaderLength = 64;
constexpr std::size_t kBlockSize = 408;
constexpr std::size_t kNameBlockSize = 20;

void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: progloader_package OUTPUT_FILE\n";
        return 2;
    }
    std::string bytes(kPackageSize, '\0');
    putLe32(bytes, 0, kHeaderLength);
    const std::string signature = "Qentu Kavri App Inf V1.0   ";
    bytes.replace(4, signature.size(), signature); // and its zero byte after it
    putLe32(bytes, 32, 0x00010102);                // the info value
    const std::string name = "Tessmaze";
    bytes.replace(36, name.size(), name); // zero-padded to kNameBlockSize
    std::uint32_t noise = 0x9E3779B9;
    auto next = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return static_cast<char>(noise & 0xFF);
    };
    for (std::size_t i = 36 + kNameBlockSize; i < kHeaderLength + kBlockSize; ++i) {
        bytes[i] = next();
    }
    // The image: its own header (the words the install forwards), then code.
    const std::size_t image = kHeaderLength + kBlockSize;
    const std::size_t imageSize = kPackageSize - image;
    putLe32(bytes, image + 4, static_cast<std::uint32_t>(imageSize));
    putLe32(bytes, image + 8, 0x100);
    putLe32(bytes, image + 20, 0x100 + 0x2000);
    putLe32(bytes, image + 24, 0x40);
    for (std::size_t i = image + 28; i < kPackageSize; ++i) {
        bytes[i] = next();
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "progloader_package: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
