// Settings store throughput on this machine's disk: durable writes (each one its own
// transaction, synced) and reads, on a store the size the app keeps. Wall time is what
// counts here: a durable write spends most of it waiting for the disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/settings/SettingsStore.h"

namespace {

using platform::SettingsStore;

// A store in a scratch folder with a few hundred download flags and the usual app values.
class ScratchStore {
public:
    ScratchStore() {
        // mkdtemp needs the six X at the very end and overwrites them in place, so after the call
        // the string itself holds the new folder's name. Each benchmark run thus gets its own
        // folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-settings-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
        directory_ = pattern;
        std::string error;
        store_ = SettingsStore::Open((directory_ / "settings.db").string(), &error);
        if (store_ == nullptr) throw std::runtime_error(error);
        // Even videos get 0 and odd ones 1: video/0/downloaded holds 0, video/1/downloaded holds
        // 1.
        for (int i = 0; i < kVideos; ++i) store_->SetInt(VideoKey(i), i % 2);
        // BM_SettingsReadText looks this key up and BM_SettingsWriteKoreanText overwrites it, so
        // the three spellings must stay identical.
        store_->SetString("/토바 중등과학 1-1", "2학기");
        store_->SetInt("grade", 1);
        store_->SetFloat("volume", 0.8);
    }
    ~ScratchStore() {
        // Members are destroyed only after this body ends, so the store has to be released by hand
        // before its folder is deleted.
        store_.reset();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    SettingsStore& store() { return *store_; }
    static std::string VideoKey(int index) { return "video/" + std::to_string(index) + "/downloaded"; }

    // Sets both how many flags are seeded and how many keys VideoKeys returns, so those keys all
    // exist in a new store.
    static constexpr int kVideos = 300;

private:
    std::filesystem::path directory_;
    std::unique_ptr<SettingsStore> store_;
};

// Built before the timed loop so that joining strings does not count towards the measured time.
std::vector<std::string> VideoKeys() {
    std::vector<std::string> keys;
    for (int i = 0; i < ScratchStore::kVideos; ++i) keys.push_back(ScratchStore::VideoKey(i));
    return keys;
}

void BM_SettingsWriteInt(benchmark::State& state) {
    ScratchStore scratch;
    const auto keys = VideoKeys();
    long long value = 0;
    size_t next = 0;
    for (auto _ : state) {
        // The counter rises across keys, so a key gets a different number on each visit:
        // video/0/downloaded goes from 0 to 1, then to 301 after the 300 keys wrap round.
        if (!scratch.store().SetInt(keys[next], ++value)) state.SkipWithError("write failed");
        next = (next + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsWriteInt)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

void BM_SettingsWriteKoreanText(benchmark::State& state) {
    ScratchStore scratch;
    int value = 0;
    for (auto _ : state) {
        // One key is rewritten throughout, and the number at the end makes each text differ from
        // the last.
        if (!scratch.store().SetString("/토바 중등과학 1-1", "마지막 영상 " + std::to_string(++value)))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsWriteKoreanText)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

void BM_SettingsReadInt(benchmark::State& state) {
    ScratchStore scratch;
    const auto keys = VideoKeys();
    size_t next = 0;
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping a read whose result is otherwise unused.
        benchmark::DoNotOptimize(scratch.store().GetInt(keys[next], -1));
        next = (next + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsReadInt)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SettingsReadText(benchmark::State& state) {
    ScratchStore scratch;
    for (auto _ : state) benchmark::DoNotOptimize(scratch.store().GetString("/토바 중등과학 1-1", ""));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsReadText)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SettingsReadAbsent(benchmark::State& state) {
    ScratchStore scratch;
    // The constructor seeds no such key, so this times a lookup that ends in the fallback, -1.
    for (auto _ : state) benchmark::DoNotOptimize(scratch.store().GetInt("never/written", -1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsReadAbsent)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
