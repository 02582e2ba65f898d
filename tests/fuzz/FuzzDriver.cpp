// The main() of a fuzz target in the ordinary test build (no libFuzzer):
// runs every input of the given corpus folders and files through
// LLVMFuzzerTestOneInput(), then mutated copies of them until the time
// budget is spent. A sanitizer report or a crash ends the process; the input
// that caused it is then written to "crash-<target>-<n>" in the working
// folder, ready to be replayed by passing it as the only file.
//
// LLVMFuzzerInitialize() (FuzzInitialize.cpp) runs first, as under libFuzzer.
//
// Usage: kelvara_fuzz_<target> [--seconds N] [--seed S] [--max-size B] <folder or file>...
// N defaults to 0 (corpus only); S to a fixed seed, so a run repeats; B, the
// size inputs are cut to, to 64 KiB (given before the corpus it applies to).
//
// Single-threaded; the mutations are a small subset of libFuzzer's (bit
// flips, interesting bytes, insertion, deletion, duplication, splicing of
// two inputs), enough to leave the seeds' well-trodden paths for a few
// seconds in CI. Long runs use scripts/fuzz (libFuzzer).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

// Provided by the sanitizer runtimes; absent in a build without them.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

size_t g_maxInputSize = 64 * 1024;

const Bytes *g_currentInput = nullptr;
std::string g_targetName;

void writeCurrentInput()
{
    if (!g_currentInput)
        return;
    const std::string name = "crash-" + g_targetName + "-" + std::to_string(g_currentInput->size());
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(g_currentInput->data()), std::streamsize(g_currentInput->size()));
    out.close();
    std::fprintf(stderr, "fuzz: the failing input was written to %s\n", name.c_str());
}

void onFatalSignal(int signalNumber)
{
    writeCurrentInput();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void runOne(const Bytes &input)
{
    g_currentInput = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_currentInput = nullptr;
}

bool readFile(const std::filesystem::path &path, std::vector<Bytes> &corpus)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > g_maxInputSize)
        bytes.resize(g_maxInputSize);
    corpus.push_back(std::move(bytes));
    return true;
}

bool collect(const std::filesystem::path &path, std::vector<Bytes> &corpus)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return readFile(path, corpus);
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(path, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end()); // the same order on every machine
    for (const auto &file : files)
        if (!readFile(file, corpus))
            return false;
    return !error;
}

// Applies one random change to `input`; `other` is a second corpus entry for
// splicing.
void mutate(Bytes &input, const Bytes &other, std::mt19937_64 &random)
{
    static constexpr uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, '\n', '"', '\\', '{', '}', '[',
                                               ']', ',', ':', '%', '/', '?', '&', '=', '.', '-', '9'};
    auto below = [&random](size_t limit) { return limit ? size_t(random() % limit) : 0; };
    switch (below(7)) {
    case 0: // flip one bit
        if (!input.empty())
            input[below(input.size())] ^= uint8_t(1u << below(8));
        break;
    case 1: // set one byte to an interesting value
        if (!input.empty())
            input[below(input.size())] = kInteresting[below(std::size(kInteresting))];
        break;
    case 2: { // insert a few random or interesting bytes
        const size_t at = below(input.size() + 1);
        const size_t count = 1 + below(4);
        for (size_t i = 0; i < count; ++i)
            input.insert(input.begin() + std::ptrdiff_t(at),
                         below(2) ? uint8_t(random()) : kInteresting[below(std::size(kInteresting))]);
        break;
    }
    case 3: { // delete a range
        if (input.empty())
            break;
        const size_t at = below(input.size());
        const size_t count = 1 + below(std::min<size_t>(input.size() - at, 16));
        input.erase(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + count));
        break;
    }
    case 4: { // duplicate a range in place
        if (input.empty())
            break;
        const size_t at = below(input.size());
        const size_t count = 1 + below(std::min<size_t>(input.size() - at, 64));
        const Bytes piece(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + count));
        input.insert(input.begin() + std::ptrdiff_t(below(input.size() + 1)), piece.begin(), piece.end());
        break;
    }
    case 5: { // splice: this input's head, the other's tail
        const size_t head = below(input.size() + 1);
        const size_t tail = below(other.size() + 1);
        input.resize(head);
        input.insert(input.end(), other.begin() + std::ptrdiff_t(tail), other.end());
        break;
    }
    case 6: // truncate
        input.resize(below(input.size() + 1));
        break;
    }
    if (input.size() > g_maxInputSize)
        input.resize(g_maxInputSize);
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s [--seconds N] [--seed S] [--max-size B] <corpus folder or file>...\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    g_targetName = std::filesystem::path(argv[0]).filename().string();
    double seconds = 0;
    uint64_t seed = 20261212;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--seconds" || argument == "--seed" || argument == "--max-size") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--seconds")
                seconds = std::stod(value);
            else if (argument == "--seed")
                seed = std::stoull(value);
            else
                g_maxInputSize = std::stoull(value);
        } else if (argument.rfind("--", 0) == 0) {
            return usage(argv[0]);
        } else if (!collect(argument, corpus)) {
            std::fprintf(stderr, "fuzz: cannot read %s\n", argument.c_str());
            return 2;
        }
    }
    if (corpus.empty())
        return usage(argv[0]);

    LLVMFuzzerInitialize(&argc, &argv);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(writeCurrentInput);
    std::signal(SIGSEGV, onFatalSignal);
    std::signal(SIGABRT, onFatalSignal);

    for (const Bytes &input : corpus)
        runOne(input);

    std::mt19937_64 random(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        Bytes input = corpus[random() % corpus.size()];
        const Bytes &other = corpus[random() % corpus.size()];
        const size_t changes = 1 + random() % 4;
        for (size_t i = 0; i < changes; ++i)
            mutate(input, other, random);
        runOne(input);
        ++runs;
    }
    std::printf("fuzz: %zu corpus inputs and %llu mutations passed\n", corpus.size(),
                static_cast<unsigned long long>(runs));
    return 0;
}
