// A stand-in regional back end for the tests: records the arguments it was started with (NUL after each)
// in "<its own path>.argv", written whole under a temporary name first, and exits 0.
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string record = std::string(argv[0]) + ".argv";
    std::string temp = record + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return 2;
    for (int i = 0; i < argc; i++)
        std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
    if (std::fclose(f) != 0 || std::rename(temp.c_str(), record.c_str()) != 0)
        return 3;
    return 0;
}
