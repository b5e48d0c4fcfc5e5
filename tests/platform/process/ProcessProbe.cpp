// A program for the process tests.
//   ProcessProbe record FILE ARGS...  writes its working folder and then each
//                                     argument, each followed by a NUL, to FILE
//   ProcessProbe exit N               ends with exit code N
//   ProcessProbe sleep MS             sleeps, then ends with 0

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3)
        return 64;
    const std::string mode = argv[1];
    if (mode == "exit")
        return std::atoi(argv[2]);
    if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode != "record")
        return 64;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return 65;
    // Written under another name and renamed, so a reader never sees half of it.
    const std::string target = argv[2];
    const std::string temp = target + ".part";
    {
        std::ofstream out(temp, std::ios::binary);
        out.write(cwd, static_cast<std::streamsize>(std::strlen(cwd) + 1));
        for (int i = 3; i < argc; ++i)
            out.write(argv[i], static_cast<std::streamsize>(std::strlen(argv[i]) + 1));
    }
    return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : 66;
}
