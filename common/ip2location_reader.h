#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Reader of IP2Location BIN databases (IPv4 part). Only the fields of the DB11 layout are read:
// country code and name, region, city, latitude, longitude, zip code and time zone. A field the
// file's database type does not carry stays empty.

// Texts the reader puts into countryShort when it cannot place an address. Every one is longer
// than a country code, which is how callers tell them apart.
constexpr const char* kIpInvalidAddressText = "INVALID IP ADDRESS";
constexpr const char* kIpNotFoundText = "IP ADDRESS NOT FOUND";

struct IpLocationRecord {
    std::string countryShort;
    std::string countryLong;
    std::string region;
    std::string city;
    float latitude = 0.0f;
    float longitude = 0.0f;
    std::string zipCode;
    std::string timeZone;
};

// Random access to the database bytes. A read that would pass the end fails and fills nothing,
// so a truncated or damaged file can only end a lookup, never make it read beyond the data.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    virtual bool Read(std::uint64_t offset, void* out, std::size_t length) = 0;
};

// The bytes of a file opened with read sharing only, so the file cannot be replaced while a
// lookup reads it. Closed by the destructor.
std::unique_ptr<ByteSource> OpenFileByteSource(const std::string& path);
// A copy of the given bytes, for callers that hold the database in memory.
std::unique_ptr<ByteSource> MakeMemoryByteSource(const std::string& bytes);

class Ip2LocationDatabase {
public:
    explicit Ip2LocationDatabase(std::unique_ptr<ByteSource> source);

    // Nothing when the file cannot be opened or its header is not that of a BIN database.
    static std::unique_ptr<Ip2LocationDatabase> Open(const std::string& path);

    bool IsValid() const { return valid_; }
    int DatabaseType() const { return type_; }

    // All fields for a dotted IPv4 address text. An address that is not a dotted quad gives
    // kIpInvalidAddressText, one outside every range (or unreadable) kIpNotFoundText.
    IpLocationRecord QueryAll(const std::string& ipText);

private:
    bool ReadU32(std::uint64_t offset, std::uint32_t& value);
    bool ReadField(std::uint64_t rowOffset, int column, std::uint32_t& value);
    bool ReadText(std::uint64_t offset, std::string& text);
    bool FindRow(std::uint32_t ipNumber, std::uint64_t& rowOffset);

    std::unique_ptr<ByteSource> source_;
    bool valid_ = false;
    int type_ = 0;
    int columns_ = 0;
    std::uint32_t ipv4Count_ = 0;
    std::uint32_t ipv4Base_ = 0;       // 1-based file position of the first row
    std::uint32_t ipv4IndexBase_ = 0;  // 1-based; 0 when the file has no index
};

// Parses a strict dotted quad ("1.2.3.4"; parts of 1 to 3 digits, 0 to 255).
bool ParseIpv4Number(const std::string& text, std::uint32_t& number);
