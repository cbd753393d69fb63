// What an application pays to take the acquired image from the data source: a memory transfer
// (strips of the preferred 64 KiB buffer) and a native transfer (one DIB) of a 1300 x 1800 8-bit
// image, next to a plain memcpy of its bytes. The source is loaded from the build's output folder
// and driven through DS_Entry exactly as an application does; only the transfer calls are timed,
// not the connection and acquisition that precede each of them. Each benchmark first makes one
// untimed transfer of the same kind, so that the source, Qt and FreeImage are loaded and every
// path has run once before the first timed call.

#include "platform/platform.h"
#include "tests/integration/transfer/ds_client.h"

#include "bench/session_main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Without a work directory the source delivers its test chart at this size.
constexpr int kWidth = 1300, kHeight = 1800;

// One image as an application gets it: a new connection (with "Show UI?" off, so that the
// enable acquires by itself), grey, enabled, the image announced (state 6). Untimed.
std::unique_ptr<ds_client::Client> acquire()
{
    auto client = std::make_unique<ds_client::Client>();
    ds_client::Client::clearNotifications();
    if (!client->loaded() || !client->connect() ||
        client->setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY) != TWRC_SUCCESS ||
        client->enable() != TWRC_SUCCESS || !client->waitFor(MSG_XFERREADY))
        return nullptr;
    return client;
}

void finish(ds_client::Client& client)
{
    TW_PENDINGXFERS pending{};
    client.endTransfer(pending);
    client.disable();
    client.call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &client.source);
}

// One memory transfer of the announced image; returns its time in seconds, or a negative value.
double memoryTransfer(ds_client::Client& client, std::vector<unsigned char>& strip)
{
    const auto start = std::chrono::steady_clock::now();
    TW_UINT16 rc = TWRC_SUCCESS;
    while (rc == TWRC_SUCCESS) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(strip.size()), strip.data()};
        rc = client.call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == TWRC_XFERDONE ? seconds : -1;
}

double nativeTransfer(ds_client::Client& client)
{
    TW_HANDLE dib = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const TW_UINT16 rc = client.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != TWRC_XFERDONE)
        return -1;
    ds_client::memFree(dib);
    return seconds;
}

// An untimed warm-up transfer, then one timed transfer per iteration, each of a new image.
template <typename Transfer>
void timeTransfers(benchmark::State& state, Transfer transfer)
{
    const ds_client::Client keepLoaded;
    const auto once = [&]() -> double {
        const auto client = acquire();
        if (!client)
            return -2;
        const double seconds = transfer(*client);
        finish(*client);
        return seconds;
    };
    if (once() < 0) {
        state.SkipWithError("the warm-up transfer failed");
        return;
    }
    for (auto _ : state) {
        const double seconds = once();
        if (seconds < 0) {
            state.SkipWithError(seconds < -1 ? "no image announced" : "the transfer failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}

void BM_MemoryTransfer(benchmark::State& state)
{
    std::vector<unsigned char> strip(65536);
    timeTransfers(state, [&](ds_client::Client& client) { return memoryTransfer(client, strip); });
}

void BM_NativeTransfer(benchmark::State& state)
{
    timeTransfers(state, [](ds_client::Client& client) { return nativeTransfer(client); });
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

// Each transfer needs a fresh connection and acquisition (about a second, untimed), so the
// iterations are fixed; make bench repeats each benchmark nine times.
BENCHMARK(BM_MemoryTransfer)->UseManualTime()->Iterations(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeTransfer)->UseManualTime()->Iterations(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyCold)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return runSessionBenchmarks(argc, argv); }
