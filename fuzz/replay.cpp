// Runs the fuzz target on stored inputs without libFuzzer, so that every
// compiler's build checks them: each file named, or each file in each
// folder named, once.  Exit status 0 only if every input passed (a failing
// one aborts).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; i++)
    {
        if (fs::is_directory(argv[i]))
        {
            for (const auto &e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file() && e.path().extension() != ".md")
                    files.push_back(e.path());
        }
        else
            files.push_back(argv[i]);
    }
    for (const auto &f : files)
    {
        std::ifstream s(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
        if (!s.eof() && s.fail())
        {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu stored inputs\n", files.size());
    return files.empty() ? 1 : 0;
}
