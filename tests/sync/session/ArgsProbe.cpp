// Stands for a program registered to run when the handheld connects: writes
// each argument it was given, as received, to the file named by its first
// argument, one per line, and ends.
// Usage: ArgsProbe OUTFILE [ARGS...]

#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2)
        return 64;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (int i = 2; i < argc; ++i)
        out << argv[i] << '\n';
    return out ? 0 : 1;
}
