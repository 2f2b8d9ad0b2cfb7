/*
 * Measures how fast read_binary_download_params turns the arguments text of a 16 MiB
 * download_file_by_binary call into bytes, and how much heap it uses beyond that text. The global
 * operator new and delete are replaced so every allocation updates a live total and its running
 * peak. Before each reading the peak is reset to the live total, so its rise afterwards is the
 * reading's own memory. The counters report text size, throughput, the largest rise, and that rise
 * per byte of text.
 */
#include "main/params.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

// Every heap allocation of the process goes through these, so the peak of live heap bytes during one
// reading can be told apart from the text that was there before it.
namespace {

// Counts malloc_usable_size of each block, which can be more than was asked for, so figures are
// what the allocator really holds.
std::atomic<std::size_t> live_bytes { 0 };
std::atomic<std::size_t> peak_bytes { 0 };

void note_allocation(void* pointer)
{
    if (!pointer)
        return;
    // now is the total after adding this block; the loop raises the peak only while now is above
    // it, and a failed compare_exchange_weak reloads peak, so a concurrent raise or a spurious
    // failure just retries.
    auto now = live_bytes.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
    auto peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) { }
}

void* allocate(std::size_t size)
{
    // malloc(0) may return null without failing; asking for one byte makes null mean exhaustion,
    // so bad_alloc is thrown only then.
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer)
        throw std::bad_alloc();
    note_allocation(pointer);
    return pointer;
}

void release(void* pointer)
{
    if (!pointer)
        return;
    // The usable size must be read before free and matches what note_allocation added, so
    // live_bytes returns to its earlier value.
    live_bytes.fetch_sub(malloc_usable_size(pointer));
    std::free(pointer);
}

}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
// The sized forms ignore the size so that the subtraction uses the same usable size as the
// addition.
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

namespace {

constexpr std::size_t file_size = 16 * 1024 * 1024;

// The arguments text the page sends for a file of random bytes: one JSON number per byte.
std::string binary_arguments()
{
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text = R"({"params":{"filename":"big.bin","binary":[)";
    // Each element is at most three digits plus a comma, so four bytes per element: 16,777,216 × 4
    // = 67,108,864, plus 64 for the wrapper.
    text.reserve(file_size * 4 + 64);
    for (std::size_t i = 0; i < file_size; ++i) {
        if (i)
            text += ',';
        text += std::to_string(byte(random));
    }
    text += "]}}";
    return text;
}

void ReadBinaryDownloadParams(benchmark::State& state)
{
    // The text is built before the loop, so its bytes are already inside each iteration's before.
    moxvale::shell::CommandCall call { "download_file_by_binary", binary_arguments(), nullptr, {} };
    std::size_t most_beyond_text = 0;
    for (auto _ : state) {
        auto before = live_bytes.load();
        peak_bytes.store(before);
        auto params = moxvale::read_binary_download_params(call.name, "params", call);
        if (!params || params->binary.size() != file_size) {
            state.SkipWithError(params ? "wrong byte count" : params.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(params->binary.data());
        // Keeps the largest rise over all iterations, not the last one.
        most_beyond_text = std::max(most_beyond_text, peak_bytes.load() - before);
    }
    auto text_megabytes = static_cast<double>(call.arguments_json.size()) / 1e6;
    state.counters["text_MB"] = text_megabytes;
    state.counters["text_MB_per_s"]
        = benchmark::Counter(text_megabytes * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_extra_MB"] = static_cast<double>(most_beyond_text) / 1e6;
    // For example, a 6 MB rise over 60 MB of text gives 0.1.
    state.counters["peak_extra_per_text"]
        = static_cast<double>(most_beyond_text) / static_cast<double>(call.arguments_json.size());
}

BENCHMARK(ReadBinaryDownloadParams)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
