// Runs a libFuzzer target where there is no libFuzzer (the GCC builds of the test command, with
// and without the sanitizers): every input of the corpus folders as it stands, then a fixed number
// of inputs made from them by a seeded mutator. Without coverage feedback it finds fewer paths than
// the fuzz configuration, but the target's own checks run under ASan/UBSan in every test run, the
// same inputs each time.
//   <target> [-runs=N] [-seed=N] [-max_len=N] <folder or file>...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

using Input = std::string;

bool option(const std::string &arg, const char *name, unsigned long &value) {
    const std::string prefix = std::string("-") + name + "=";
    if (arg.compare(0, prefix.size(), prefix) != 0) return false;
    value = std::strtoul(arg.c_str() + prefix.size(), nullptr, 10);
    return true;
}

std::vector<Input> read_corpus(const std::vector<std::string> &folders) {
    std::vector<std::filesystem::path> files;
    for (const std::string &place : folders) {
        if (!std::filesystem::is_directory(place)) {
            files.push_back(place);  // one input named by itself, as libFuzzer takes it
            continue;
        }
        for (const auto &entry : std::filesystem::directory_iterator(place))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());  // the same order, so the same inputs, on every run
    std::vector<Input> corpus;
    for (const auto &path : files) {
        std::ifstream in(path, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

// One to four edits: a byte changed or a bit flipped, a range removed or repeated, a piece of
// another input put in (that is how tags and references of the seeds land in new places), or
// the end cut off.
Input mutate(Input in, const std::vector<Input> &corpus, std::mt19937 &rng, size_t max_len) {
    auto pick = [&rng](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (size_t edits = 1 + pick(4); edits > 0; --edits) {
        switch (pick(6)) {
        case 0:
            if (!in.empty()) in[pick(in.size())] = static_cast<char>(pick(256));
            break;
        case 1:
            if (!in.empty()) in[pick(in.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 2:
            if (!in.empty()) {
                const size_t at = pick(in.size());
                in.erase(at, 1 + pick(std::min<size_t>(16, in.size() - at)));
            }
            break;
        case 3:
            if (!in.empty()) {
                const size_t at = pick(in.size());
                in.insert(pick(in.size() + 1), in.substr(at, 1 + pick(16)));
            }
            break;
        case 4: {
            const Input &other = corpus[pick(corpus.size())];
            if (!other.empty()) {
                const size_t at = pick(other.size());
                in.insert(pick(in.size() + 1), other.substr(at, 1 + pick(32)));
            }
            break;
        }
        default:
            in.resize(pick(in.size() + 1));
        }
    }
    if (in.size() > max_len) in.resize(max_len);
    return in;
}

int run(const Input &in) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(in.data()), in.size());
}

}  // namespace

int main(int argc, char **argv) {
    unsigned long runs = 20000, seed = 1, max_len = 4096;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!option(arg, "runs", runs) && !option(arg, "seed", seed) && !option(arg, "max_len", max_len))
            folders.push_back(arg);
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<Input> corpus = read_corpus(folders);
    if (corpus.empty()) corpus.emplace_back();
    for (const Input &in : corpus) run(in);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    Input last = corpus.front();
    for (unsigned long n = 0; n < runs; ++n) {
        // Half the time from a seed, half from the previous input, so that edits pile up.
        const Input &base = rng() % 2 ? last : corpus[rng() % corpus.size()];
        last = mutate(base, corpus, rng, max_len);
        run(last);
    }
    std::printf("Done %lu runs over %zu inputs\n", runs, corpus.size());
    return 0;
}
