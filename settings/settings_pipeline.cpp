#include "settings/settings_pipeline.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/aes_cbc.h"
#include "common/base64_stream.h"
#include "common/worker_threads.h"
#include "settings/cipher_mend.h"

namespace {

// File bytes read per step; a multiple of 4, so that the Base64 groups stay whole.
constexpr DWORD ReadBytes = 256u << 10;
// Plain text per piece of the write, and the pieces that may be under way at once: the text in
// memory is bounded by their product.
constexpr std::size_t ChunkBytes = 1u << 20;
constexpr std::size_t ChunkCount = 16;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    bool Close()
    {
        const bool ok = !Valid() || CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle_;
};

// Joins the threads of one read or write however the caller's side leaves (a throw, a thread
// the system refused): a std::thread still joinable when destroyed ends the process, and a
// thread let go would go on using the caller's state. `fail` first tells them to stop waiting.
class JoinOnExit {
public:
    JoinOnExit(std::function<void()> fail, std::thread& first, std::thread* second = nullptr)
        : fail_(std::move(fail)), first_(first), second_(second)
    {
    }
    JoinOnExit(const JoinOnExit&) = delete;
    JoinOnExit& operator=(const JoinOnExit&) = delete;
    ~JoinOnExit()
    {
        if (first_.joinable() || (second_ != nullptr && second_->joinable()))
            fail_();
        Join();
    }
    // The normal end: each thread joined once, by this thread only.
    void Join()
    {
        if (first_.joinable())
            first_.join();
        if (second_ != nullptr && second_->joinable())
            second_->join();
    }

private:
    std::function<void()> fail_;
    std::thread& first_;
    std::thread* second_;
};

// Runs one side of an exchange; a side that ends by an exception fails the exchange, so that
// the other sides stop waiting for it.
void RunSide(const char* name, const std::function<void()>& side, const std::function<void()>& fail)
{
    bool ended = false;
    RunGuarded(name, [&] {
        side();
        ended = true;
    });
    if (!ended)
        RunGuarded(name, fail);
}

bool ReadSome(HANDLE file, std::string& buffer, DWORD want)
{
    buffer.resize(want);
    DWORD got = 0;
    if (ReadFile(file, &buffer[0], want, &got, nullptr) == FALSE)
        return false;
    buffer.resize(got);
    return true;
}

bool WriteAll(HANDLE file, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD part = static_cast<DWORD>(bytes.size() - written < (1u << 24) ? bytes.size() - written : (1u << 24));
        DWORD done = 0;
        if (WriteFile(file, bytes.data() + written, part, &done, nullptr) == FALSE || done != part)
            return false;
        written += done;
    }
    return true;
}

// The plain text as the settings reader takes it: refused unless it begins with the first record
// ("\n#") or is empty, and when it holds a NUL, which the writer never writes, unless the reader
// finds such damage itself: otherwise the text is read whole by the general rules, which find the
// records after the damage.
class PlainFilter {
public:
    explicit PlainFilter(SettingsTextReader& reader) : reader_(reader) {}

    bool Feed(const char* text, std::size_t length)
    {
        if (!reader_.FindsDamage() && std::memchr(text, '\0', length) != nullptr)
            return false;
        if (head_.size() < 2) {
            const std::size_t take = length < 2 - head_.size() ? length : 2 - head_.size();
            head_.append(text, take);
            text += take;
            length -= take;
            if (head_.size() < 2)
                return true;
            if (head_ != "\n#" && !reader_.FindsDamage())
                return false;
            if (!reader_.Feed(head_.data(), head_.size()))
                return false;
        }
        return reader_.Feed(text, length);
    }

    // An empty text is a settings text; one or two bytes other than the first record are not,
    // unless the reader found them damaged.
    bool Finish() const { return head_.empty() || head_ == "\n#" || (head_.size() == 2 && reader_.FindsDamage()); }

private:
    SettingsTextReader& reader_;
    std::string head_;
};

// ---------------------------------------------------------------------------------------------
// Writing: the caller's thread makes the plain text, one thread enciphers and writes it, one
// reads the file back and compares. Plain pieces go round: free, made, written, compared, free.

struct WriteState {
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::vector<std::unique_ptr<std::string>> free;
    std::deque<std::unique_ptr<std::string>> toWrite;
    std::deque<std::unique_ptr<std::string>> toCompare;
    bool produced = false;
    bool written = false;
    std::uint64_t writtenBytes = 0;
    bool failed = false;

    void Fail()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
        }
        changed.notify_all();
    }
};

class ChunkSink : public PlainSink {
public:
    explicit ChunkSink(WriteState& state) : state_(state) { Take(); }

    void Write(const char* bytes, std::size_t length) override
    {
        if (std::memchr(bytes, '\0', length) != nullptr) {
            state_.Fail();
            return;
        }
        while (length > 0) {
            const std::size_t room = ChunkBytes - chunk_->size();
            const std::size_t part = length < room ? length : room;
            chunk_->append(bytes, part);
            bytes += part;
            length -= part;
            if (chunk_->size() == ChunkBytes)
                Pass();
        }
    }

    void Close()
    {
        if (!chunk_->empty())
            Pass();
        {
            std::lock_guard<std::mutex> lock(state_.mutex);
            state_.produced = true;
        }
        state_.changed.notify_all();
    }

private:
    void Take()
    {
        std::unique_lock<std::mutex> lock(state_.mutex);
        state_.changed.wait(lock, [this] { return state_.failed || !state_.free.empty(); });
        if (state_.failed) {
            // Nothing more is written: the piece is reused for the text that still comes.
            if (!chunk_)
                chunk_ = std::make_unique<std::string>();
            chunk_->clear();
            return;
        }
        chunk_ = std::move(state_.free.back());
        state_.free.pop_back();
        chunk_->clear();
    }

    void Pass()
    {
        {
            std::lock_guard<std::mutex> lock(state_.mutex);
            if (!state_.failed)
                state_.toWrite.push_back(std::move(chunk_));
        }
        state_.changed.notify_all();
        Take();
    }

    WriteState& state_;
    std::unique_ptr<std::string> chunk_;
};

void EncipherAndWrite(WriteState& state, AesCbcCipher& cipher, HANDLE file, bool& flushed)
{
    Base64StreamEncoder encoder;
    std::string cipherBytes;
    std::string encoded;
    auto writeOut = [&](std::unique_ptr<std::string> chunk) {
        if (!WriteAll(file, encoded))
            return false;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.writtenBytes += encoded.size();
            if (chunk)
                state.toCompare.push_back(std::move(chunk));
        }
        state.changed.notify_all();
        return true;
    };
    for (;;) {
        std::unique_ptr<std::string> chunk;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.changed.wait(lock, [&] { return state.failed || state.produced || !state.toWrite.empty(); });
            if (state.failed)
                return;
            if (state.toWrite.empty())
                break;
            chunk = std::move(state.toWrite.front());
            state.toWrite.pop_front();
        }
        cipherBytes.clear();
        encoded.clear();
        if (!cipher.Update(chunk->data(), chunk->size(), cipherBytes)) {
            state.Fail();
            return;
        }
        encoder.Append(cipherBytes.data(), cipherBytes.size(), encoded);
        if (!writeOut(std::move(chunk))) {
            state.Fail();
            return;
        }
    }
    cipherBytes.clear();
    encoded.clear();
    if (!cipher.Finish(cipherBytes)) {
        state.Fail();
        return;
    }
    encoder.Append(cipherBytes.data(), cipherBytes.size(), encoded);
    encoder.Finish(encoded);
    if (!writeOut(nullptr) || FlushFileBuffers(file) == FALSE) {
        state.Fail();
        return;
    }
    flushed = true;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.written = true;
    }
    state.changed.notify_all();
}

// Compares deciphered bytes with the plain pieces in order, handing every piece that matched
// whole back to the maker.
class Comparer {
public:
    explicit Comparer(WriteState& state) : state_(state) {}

    bool Compare(const char* bytes, std::size_t length)
    {
        while (length > 0) {
            if (!current_) {
                std::lock_guard<std::mutex> lock(state_.mutex);
                if (state_.toCompare.empty())
                    return false;  // more was read back than was written
                current_ = std::move(state_.toCompare.front());
                state_.toCompare.pop_front();
                offset_ = 0;
            }
            const std::size_t part = length < current_->size() - offset_ ? length : current_->size() - offset_;
            if (std::memcmp(current_->data() + offset_, bytes, part) != 0)
                return false;
            offset_ += part;
            bytes += part;
            length -= part;
            if (offset_ == current_->size())
                Release();
        }
        return true;
    }

    // True when every piece written was matched to its end.
    bool Complete()
    {
        if (current_)
            return false;
        std::lock_guard<std::mutex> lock(state_.mutex);
        return state_.toCompare.empty();
    }

private:
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(state_.mutex);
            state_.free.push_back(std::move(current_));
        }
        state_.changed.notify_all();
    }

    WriteState& state_;
    std::unique_ptr<std::string> current_;
    std::size_t offset_ = 0;
};

void ReadBackAndCompare(WriteState& state, AesCbcCipher& cipher, const std::string& path, bool& matched)
{
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        state.Fail();
        return;
    }
    Base64StreamDecoder decoder;
    Comparer comparer(state);
    std::string encoded;
    std::string cipherBytes;
    std::string plain;
    std::uint64_t readBytes = 0;
    for (;;) {
        std::uint64_t available = 0;
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.changed.wait(lock, [&] { return state.failed || state.written || state.writtenBytes > readBytes; });
            if (state.failed)
                return;
            available = state.writtenBytes - readBytes;
            last = state.written && available == 0;
        }
        if (last)
            break;
        const DWORD want = static_cast<DWORD>(available < ReadBytes ? available : ReadBytes);
        if (!ReadSome(file.Get(), encoded, want) || encoded.empty()) {
            state.Fail();
            return;
        }
        readBytes += encoded.size();
        cipherBytes.clear();
        plain.clear();
        if (!decoder.Feed(encoded.data(), encoded.size(), cipherBytes) ||
            !cipher.Update(cipherBytes.data(), cipherBytes.size(), plain) || !comparer.Compare(plain.data(), plain.size())) {
            state.Fail();
            return;
        }
    }
    // Nothing may follow what was written.
    plain.clear();
    if (!ReadSome(file.Get(), encoded, 4) || !encoded.empty() || !decoder.Finish() || !cipher.Finish(plain) ||
        !comparer.Compare(plain.data(), plain.size()) || !comparer.Complete()) {
        state.Fail();
        return;
    }
    matched = true;
}

}  // namespace

bool ReadEncipheredSettings(const std::string& path, const CipherPassPhrases& phrases, SettingsTextReader& reader)
{
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return false;
    AesCbcCipher cipher;
    if (!cipher.Open(phrases.ivPhrase, phrases.keyPhrase, AesCbcCipher::Direction::Decipher))
        return false;

    // One thread reads and deciphers, the caller's reads the text: plain pieces go round between
    // them through `ready` and `spare`.
    struct Shared {
        std::mutex mutex;  // guards everything below
        std::condition_variable changed;
        std::deque<std::string> ready;
        std::vector<std::string> spare;
        bool ended = false;    // the last piece is in `ready`
        bool failed = false;   // either side gave up
    } shared;
    for (int i = 0; i < 8; ++i)
        shared.spare.emplace_back();

    auto failShared = [&shared] {
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.failed = true;
        }
        shared.changed.notify_all();
    };
    auto decipher = [&shared, &file, &cipher] {
        Base64StreamDecoder decoder;
        std::string encoded;
        std::string cipherBytes;
        bool ok = true;
        bool any = false;
        // White space read so far after the last Base64 character: editors, sync tools and
        // text-mode transfers end the file with it. Anything after it makes the text not ours.
        bool blankSeen = false;
        for (bool last = false; ok && !last;) {
            std::string plain;
            {
                std::unique_lock<std::mutex> lock(shared.mutex);
                shared.changed.wait(lock, [&] { return shared.failed || !shared.spare.empty(); });
                if (shared.failed)
                    return;
                plain = std::move(shared.spare.back());
                shared.spare.pop_back();
            }
            plain.clear();
            cipherBytes.clear();
            ok = ReadSome(file.Get(), encoded, ReadBytes);
            if (ok && encoded.empty()) {
                last = true;
                ok = any && decoder.Finish() && cipher.Finish(plain);
            } else if (ok) {
                const std::size_t end = encoded.find_last_not_of(" \t\r\n\v\f");
                const std::size_t length = end == std::string::npos ? 0 : end + 1;
                if (length > 0 && blankSeen) {
                    ok = false;
                } else if (length > 0) {
                    any = true;
                    // A character lost or put in makes noise of every block after it: the
                    // read stops there, and the mending read takes the file on.
                    ok = decoder.Feed(encoded.data(), length, cipherBytes) &&
                         cipher.Update(cipherBytes.data(), cipherBytes.size(), plain) &&
                         !ShiftNoiseIn(plain.data(), plain.size());
                }
                blankSeen = blankSeen || length < encoded.size();
            }
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                if (!ok)
                    shared.failed = true;
                shared.ready.push_back(std::move(plain));
                shared.ended = last;
            }
            shared.changed.notify_all();
        }
    };
    std::thread decipherer;
    JoinOnExit joins(failShared, decipherer);
    try {
        decipherer = std::thread([&] { RunSide("settings decipherer", decipher, failShared); });
    } catch (const std::system_error&) {
        return false;
    }

    PlainFilter filter(reader);
    bool ok = true;
    for (;;) {
        std::string plain;
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.failed || !shared.ready.empty(); });
            if (shared.failed) {
                ok = false;
                break;
            }
            plain = std::move(shared.ready.front());
            shared.ready.pop_front();
            last = shared.ended && shared.ready.empty();
        }
        ok = filter.Feed(plain.data(), plain.size());
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.spare.push_back(std::move(plain));
            if (!ok)
                shared.failed = true;
        }
        shared.changed.notify_all();
        if (!ok || last)
            break;
    }
    joins.Join();
    return ok && !shared.failed && filter.Finish();
}

bool WriteEncipheredSettings(const std::string& path, const CipherPassPhrases& phrases,
                             const std::function<void(PlainSink&)>& produce, bool* inUse)
{
    if (inUse != nullptr)
        *inUse = false;
    AesCbcCipher encipher;
    AesCbcCipher decipher;
    if (!encipher.Open(phrases.ivPhrase, phrases.keyPhrase, AesCbcCipher::Direction::Encipher) ||
        !decipher.Open(phrases.ivPhrase, phrases.keyPhrase, AesCbcCipher::Direction::Decipher))
        return false;
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        if (inUse != nullptr)
            *inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        return false;
    }

    WriteState state;
    for (std::size_t i = 0; i < ChunkCount; ++i) {
        state.free.push_back(std::make_unique<std::string>());
        state.free.back()->reserve(ChunkBytes);
    }
    bool flushed = false;
    bool matched = false;
    const HANDLE handle = file.Get();
    auto fail = [&state] { state.Fail(); };
    std::thread writer;
    std::thread reader;
    // The two threads must not outlive the state they share, also when `produce` throws.
    JoinOnExit joins(fail, writer, &reader);
    try {
        writer = std::thread([&] {
            RunSide("settings writer", [&] { EncipherAndWrite(state, encipher, handle, flushed); }, fail);
        });
        reader = std::thread([&] {
            RunSide("settings read-back", [&] { ReadBackAndCompare(state, decipher, path, matched); }, fail);
        });
    } catch (const std::system_error&) {
        return false;
    }
    {
        ChunkSink sink(state);
        produce(sink);
        sink.Close();
    }
    joins.Join();
    const bool closed = file.Close();
    return flushed && matched && closed && !state.failed;
}
