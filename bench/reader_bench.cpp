// Reading the arguments of a 16 MiB download_file_by_binary call with the program's own reader, beside
// simdjson's DOM parser on the same text, in MB/s of JSON text on one core. Run with repetitions and
// random interleaving so that both readers see the same state of the machine.

#include "main/params.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t file_size = 16 * 1024 * 1024;

// The arguments text the page sends for a file of random bytes: one JSON number per byte.
const std::string& binary_arguments()
{
    static const std::string text = [] {
        std::mt19937 random(20240501);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string built = R"({"params":{"filename":"big.bin","binary":[)";
        built.reserve(file_size * 4 + 64);
        for (std::size_t i = 0; i < file_size; ++i) {
            if (i)
                built += ',';
            built += std::to_string(byte(random));
        }
        built += "]}}";
        return built;
    }();
    return text;
}

void count_text(benchmark::State& state)
{
    auto megabytes = static_cast<double>(binary_arguments().size()) / 1e6;
    state.counters["text_MB"] = megabytes;
    state.counters["MB_per_s"]
        = benchmark::Counter(megabytes * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What the command task does: the whole text read into the record, bytes and all.
void OwnReader(benchmark::State& state)
{
    moxvale::shell::CommandCall call { "download_file_by_binary", binary_arguments(), nullptr, {} };
    for (auto _ : state) {
        auto params = moxvale::read_binary_download_params(call.name, "params", call);
        if (!params || params->binary.size() != file_size) {
            state.SkipWithError(params ? "wrong byte count" : params.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(params->binary.data());
    }
    count_text(state);
}

const simdjson::padded_string& padded_arguments()
{
    static const simdjson::padded_string text(binary_arguments());
    return text;
}

// One parser for every repetition, which has parsed the text once already: its first parse spends
// most of its time allocating and faulting in the tape for 16 million numbers, which a program that
// keeps its parser pays only once.
simdjson::dom::parser& warm_parser()
{
    static simdjson::dom::parser parser;
    static const bool warmed = [] {
        simdjson::dom::element document;
        return parser.parse(padded_arguments()).get(document) == simdjson::SUCCESS;
    }();
    (void)warmed;
    return parser;
}

// simdjson's DOM parse of the same text.
void SimdjsonDom(benchmark::State& state)
{
    auto& parser = warm_parser();
    for (auto _ : state) {
        simdjson::dom::element document;
        if (auto error = parser.parse(padded_arguments()).get(document)) {
            state.SkipWithError(simdjson::error_message(error));
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    count_text(state);
}

// The DOM parse and then the walk that turns the array into bytes, which is the whole job.
void SimdjsonDomToBytes(benchmark::State& state)
{
    auto& parser = warm_parser();
    for (auto _ : state) {
        simdjson::dom::array array;
        if (auto error = parser.parse(padded_arguments())["params"]["binary"].get_array().get(array)) {
            state.SkipWithError(simdjson::error_message(error));
            break;
        }
        std::vector<std::uint8_t> bytes;
        bytes.reserve(array.size());
        for (auto element : array) {
            std::uint64_t value = 0;
            if (element.get_uint64().get(value) || value > 255) {
                state.SkipWithError("not a byte");
                return;
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
        if (bytes.size() != file_size) {
            state.SkipWithError("wrong byte count");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    count_text(state);
}

double smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinWarmUpTime(0.3)
        ->MinTime(1.0)
        ->ComputeStatistics("min", smallest)
        ->ComputeStatistics("max", largest);
}

BENCHMARK(OwnReader)->Apply(configure);
BENCHMARK(SimdjsonDom)->Apply(configure);
BENCHMARK(SimdjsonDomToBytes)->Apply(configure);

}

BENCHMARK_MAIN();
