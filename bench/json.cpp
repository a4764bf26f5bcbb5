// The cost of the profile service's JSON: reading and writing a document of about 1 MB (an
// array of score records with nested objects, escapes and non-ASCII names), in bytes per second.
#include "online/JsonValue.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string MakeDocument()
{
    std::string sText = "{\"scores\":[";
    // The size is tested before each record is added, so the text passes 1,000,000 bytes by less
    // than one record, plus the closing brackets.
    for (int i = 0; sText.size() < 1000000; ++i)
    {
        if (i)
            sText += ',';
        // The two hex escapes are the UTF-8 bytes of one accented letter; the second ends at the n
        // because that is no hex digit. Record 2 gets rank 2, ratio 0.2 and the total "74" as a
        // string.
        sText += "{\"mapname\":\"Burg Gr\xC3\xBCnwald \\\"" + std::to_string(i) +
                 "\\\"\",\"rank\":" + std::to_string(i) + ",\"ratio\":0." + std::to_string(i % 997) +
                 ",\"score\":{\"total\":\"" + std::to_string(i * 37) +
                 "\"},\"tags\":[true,false,null,\"a\\/b\"]}";
    }
    return sText + "]}";
}

void BM_JsonRead(benchmark::State& state)
{
    const std::string sText = MakeDocument();
    for (auto _ : state)
    {
        // The parsed tree is freed at the end of each pass, so the figure includes tearing it
        // down.
        auto pValue = TorvaneBase::ParseJson(sText);
        benchmark::DoNotOptimize(pValue.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sText.size()));
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state)
{
    const std::string sText = MakeDocument();
    // Parsed once before the timed loop, so only the writing is measured.
    const auto pValue = TorvaneBase::ParseJson(sText);
    if (!pValue)
    {
        state.SkipWithError("document refused");
        return;
    }
    size_t iBytes = 0;
    for (auto _ : state)
    {
        const std::string sWritten = TorvaneBase::StringifyJsonUTF8(pValue.get());
        // The rate counts the bytes written, which can differ from the source text's length where
        // an escape has more than one valid spelling.
        iBytes = sWritten.size();
        benchmark::DoNotOptimize(sWritten.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(iBytes));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);
} // namespace
