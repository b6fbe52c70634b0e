#include "common/ip2location_reader.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace {

// Header layout (offsets from the start of the file): database type, column count, year,
// month, day, then IPv4 row count, IPv4 base, IPv6 row count, IPv6 base, IPv4 index base,
// IPv6 index base as little-endian 32-bit values. Bases are 1-based file positions; text
// pointers inside rows are 0-based.
constexpr std::uint64_t kHeaderSize = 29;
constexpr std::uint64_t kIpv4CountAt = 5;
constexpr std::uint64_t kIpv4BaseAt = 9;
constexpr std::uint64_t kIpv4IndexBaseAt = 21;

// Column of each field by database type (1-based, column 1 being the range start); 0 where the
// type does not carry the field. Types above 11 are read for country, region and city only.
int CountryColumn(int type) { return type >= 1 ? 2 : 0; }
int RegionColumn(int type) { return type >= 3 ? 3 : 0; }
int CityColumn(int type) { return type >= 3 ? 4 : 0; }
int LatitudeColumn(int type) {
    return (type == 5 || type == 6 || (type >= 8 && type <= 11)) ? 5 : 0;
}
int LongitudeColumn(int type) { return LatitudeColumn(type) ? 6 : 0; }
int ZipCodeColumn(int type) { return (type >= 9 && type <= 11) ? 7 : 0; }
int TimeZoneColumn(int type) { return type == 11 ? 8 : 0; }

std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
           (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24);
}

class FileByteSource : public ByteSource {
public:
    FileByteSource(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    ~FileByteSource() override { CloseHandle(file_); }
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::uint64_t Size() const override { return size_; }

    bool Read(std::uint64_t offset, void* out, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        OVERLAPPED at = {};
        at.Offset = DWORD(offset & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        return ReadFile(file_, out, DWORD(length), &got, &at) && got == length;
    }

private:
    HANDLE file_;
    std::uint64_t size_;
};

class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, void* out, std::size_t length) override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
        if (length) std::memcpy(out, bytes_.data() + offset, length);
        return true;
    }

private:
    std::string bytes_;
};

IpLocationRecord ErrorRecord(const char* text) {
    IpLocationRecord record;
    record.countryShort = text;
    return record;
}

}  // namespace

std::unique_ptr<ByteSource> OpenFileByteSource(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<FileByteSource>(file, std::uint64_t(size.QuadPart));
}

std::unique_ptr<ByteSource> MakeMemoryByteSource(const std::string& bytes) {
    return std::make_unique<MemoryByteSource>(bytes);
}

bool ParseIpv4Number(const std::string& text, std::uint32_t& number) {
    std::uint32_t result = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        int digits = 0;
        std::uint32_t part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (++digits > 3) return false;
            part = part * 10 + std::uint32_t(text[i] - '0');
            ++i;
        }
        if (digits == 0 || part > 255) return false;
        result = (result << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    number = result;
    return true;
}

Ip2LocationDatabase::Ip2LocationDatabase(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)) {
    if (!source_ || source_->Size() < kHeaderSize) return;
    unsigned char header[kHeaderSize];
    if (!source_->Read(0, header, sizeof header)) return;
    type_ = header[0];
    columns_ = header[1];
    ipv4Count_ = LittleEndian32(header + kIpv4CountAt);
    ipv4Base_ = LittleEndian32(header + kIpv4BaseAt);
    ipv4IndexBase_ = LittleEndian32(header + kIpv4IndexBaseAt);
    // A row must at least hold the range start and the country pointer.
    valid_ = type_ >= 1 && columns_ >= 2 && ipv4Base_ >= 1;
}

std::unique_ptr<Ip2LocationDatabase> Ip2LocationDatabase::Open(const std::string& path) {
    auto source = OpenFileByteSource(path);
    if (!source) return nullptr;
    auto database = std::make_unique<Ip2LocationDatabase>(std::move(source));
    if (!database->IsValid()) return nullptr;
    return database;
}

bool Ip2LocationDatabase::ReadU32(std::uint64_t offset, std::uint32_t& value) {
    unsigned char bytes[4];
    if (!source_->Read(offset, bytes, 4)) return false;
    value = LittleEndian32(bytes);
    return true;
}

bool Ip2LocationDatabase::ReadField(std::uint64_t rowOffset, int column, std::uint32_t& value) {
    if (column < 1 || column > columns_) return false;
    return ReadU32(rowOffset + std::uint64_t(column - 1) * 4, value);
}

bool Ip2LocationDatabase::ReadText(std::uint64_t offset, std::string& text) {
    unsigned char length = 0;
    if (!source_->Read(offset, &length, 1)) return false;
    std::string bytes(length, '\0');
    if (length && !source_->Read(offset + 1, &bytes[0], length)) return false;
    text = std::move(bytes);
    return true;
}

bool Ip2LocationDatabase::FindRow(std::uint32_t ipNumber, std::uint64_t& rowOffset) {
    const std::uint64_t rowSize = std::uint64_t(columns_) * 4;
    const std::uint64_t base = std::uint64_t(ipv4Base_) - 1;
    // Signed 64-bit bounds: high may drop below low (and below 0) without wrapping.
    std::int64_t low = 0;
    std::int64_t high = ipv4Count_;
    if (ipv4IndexBase_ > 0) {
        // 65536 index entries of (first row, last row), one per value of the top 16 bits.
        std::uint64_t entry = std::uint64_t(ipv4IndexBase_) - 1 + std::uint64_t(ipNumber >> 16) * 8;
        std::uint32_t first = 0, last = 0;
        if (!ReadU32(entry, first) || !ReadU32(entry + 4, last)) return false;
        low = first;
        high = last;
    }
    while (low <= high) {
        std::int64_t mid = (low + high) / 2;
        std::uint64_t row = base + std::uint64_t(mid) * rowSize;
        std::uint32_t from = 0, to = 0;
        // The next row's start ends this row's range; every file carries one row beyond the last.
        if (!ReadU32(row, from) || !ReadU32(row + rowSize, to)) return false;
        if (ipNumber >= from && ipNumber < to) {
            rowOffset = row;
            return true;
        }
        if (ipNumber < from) high = mid - 1;
        else low = mid + 1;
    }
    return false;
}

IpLocationRecord Ip2LocationDatabase::QueryAll(const std::string& ipText) {
    std::uint32_t ipNumber = 0;
    if (!ParseIpv4Number(ipText, ipNumber)) return ErrorRecord(kIpInvalidAddressText);
    if (!valid_) return ErrorRecord(kIpNotFoundText);
    // The last address would need a range ending beyond 32 bits; it belongs to the last range.
    if (ipNumber == 0xFFFFFFFFu) --ipNumber;

    std::uint64_t row = 0;
    if (!FindRow(ipNumber, row)) return ErrorRecord(kIpNotFoundText);

    IpLocationRecord record;
    std::uint32_t pointer = 0;
    // A row whose country cannot be read places nothing, rather than an empty country.
    if (!ReadField(row, CountryColumn(type_), pointer) || !ReadText(pointer, record.countryShort))
        return ErrorRecord(kIpNotFoundText);
    // The long name follows the short one, whose length byte and two letters take 3 bytes.
    ReadText(std::uint64_t(pointer) + 3, record.countryLong);
    if (ReadField(row, RegionColumn(type_), pointer)) ReadText(pointer, record.region);
    if (ReadField(row, CityColumn(type_), pointer)) ReadText(pointer, record.city);
    std::uint32_t bits = 0;
    if (ReadField(row, LatitudeColumn(type_), bits)) std::memcpy(&record.latitude, &bits, 4);
    if (ReadField(row, LongitudeColumn(type_), bits)) std::memcpy(&record.longitude, &bits, 4);
    if (ReadField(row, ZipCodeColumn(type_), pointer)) ReadText(pointer, record.zipCode);
    if (ReadField(row, TimeZoneColumn(type_), pointer)) ReadText(pointer, record.timeZone);
    return record;
}
