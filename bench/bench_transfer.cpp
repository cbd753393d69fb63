// What an application pays to take the acquired image from the data source: a memory transfer
// (strips of the preferred 64 KiB buffer) and a native transfer (one DIB) of a 1300 x 1800 8-bit
// image, next to a plain memcpy of its bytes. The source is loaded from the build's output folder
// and driven through DS_Entry exactly as an application does; only the transfer calls are timed,
// not the acquisition that precedes each of them.

#include "tests/transfer/ds_client.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Without a work directory the source delivers its test chart at this size.
constexpr int kWidth = 1300, kHeight = 1800;

// Opens the source once per benchmark, for 8-bit grey images.
bool openSource(ds_client::Client& client)
{
    return client.loaded() && client.open() &&
           client.setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY) == TWRC_SUCCESS;
}

// Enables the source and waits until the image is announced (state 6).
bool acquire(ds_client::Client& client)
{
    return client.enable() == TWRC_SUCCESS && ds_client::Client::waitFor(MSG_XFERREADY);
}

void finish(ds_client::Client& client)
{
    TW_PENDINGXFERS pending{};
    client.endTransfer(pending);
    client.disable();
}

void BM_MemoryTransfer(benchmark::State& state)
{
    ds_client::Client client;
    if (!openSource(client)) {
        state.SkipWithError("cannot open the data source");
        return;
    }
    std::vector<unsigned char> strip(65536);
    for (auto _ : state) {
        if (!acquire(client)) {
            state.SkipWithError("no image announced");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        TW_UINT16 rc = TWRC_SUCCESS;
        while (rc == TWRC_SUCCESS) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(strip.size()), strip.data()};
            rc = client.call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rc != TWRC_XFERDONE) {
            state.SkipWithError("memory transfer failed");
            return;
        }
        finish(client);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}

void BM_NativeTransfer(benchmark::State& state)
{
    ds_client::Client client;
    if (!openSource(client)) {
        state.SkipWithError("cannot open the data source");
        return;
    }
    for (auto _ : state) {
        if (!acquire(client)) {
            state.SkipWithError("no image announced");
            return;
        }
        TW_HANDLE dib = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const TW_UINT16 rc = client.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rc != TWRC_XFERDONE) {
            state.SkipWithError("native transfer failed");
            return;
        }
        ds_client::memFree(dib);
        finish(client);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> from(static_cast<std::size_t>(kWidth) * kHeight, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

// The same copy with the image out of the caches first, as it is when an application asks for
// it after the acquisition: the fair baseline of the two transfers.
void BM_MemcpyCold(benchmark::State& state)
{
    std::vector<unsigned char> from(static_cast<std::size_t>(kWidth) * kHeight, 0x5A), to(from.size());
    std::vector<unsigned char> evict(64u << 20, 1);
    for (auto _ : state) {
        for (std::size_t i = 0; i < evict.size(); i += 64)
            evict[i] = static_cast<unsigned char>(evict[i] + 1);
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

} // namespace

// Each transfer needs a fresh acquisition (untimed), so the iterations are fixed.
BENCHMARK(BM_MemoryTransfer)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeTransfer)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyCold)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
