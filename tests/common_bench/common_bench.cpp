// Measures Base64 round trips and SplitString over a settings-sized list of node lines:
// 100,000 nodes of 32 fields joined by 0x07, each line stored in Base64 and the lines of a
// group joined by 0x08, as the settings file keeps them.
#include "common/base64.h"
#include "common/strings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const int kNodeCount = 100000;
const int kRepeats = 5;

// Builds the line from the index alone, so every run of the program measures the same data. The
// link is encoded twice, its JSON first and then the whole link as a field, and main encodes the
// complete line once more.
std::string MakeNodeLine(int index)
{
    const std::string id = std::to_string(index);
    const std::string link = "vmess://" + Base64Encode("{\"add\":\"node" + id +
                                                        ".example.net\",\"port\":443,\"id\":\"0b6c1f0e-"
                                                        "5b4a-4b63-9d7e-2f0c1a3e" + id + "\",\"net\":\"ws\"}");
    std::vector<std::string> fields = {
        "vmess", "node" + id + ".example.net", "443", "JP", "Japan", "Tokyo", "Tokyo",
        "0b6c1f0e-5b4a-4b63-9d7e-2f0c1a3e" + id, "auto", "123.000000", "4.500000", "1", "subscription",
        "203.0.113." + std::to_string(index % 256), "12.500000", "3.250000", "0", "3123456789", "3123456790",
        "0", Base64Encode(link), Base64Encode("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 Tokyo " + id), "ws", "tls",
        "node " + id, "Japan", "Tokyo", "Tokyo", "0", "0", "0", Base64Encode("remark " + id)};
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The separator goes only between fields: 32 fields take 31 of them.
        if (i > 0)
            line.push_back('\x07');
        line += fields[i];
    }
    return line;
}

// Best of kRepeats runs, in seconds.
double BestSeconds(const std::function<void()>& work)
{
    // Starts above any real run time, so the first run always replaces it. The fastest run counts
    // because other activity on the machine can only add time.
    double best = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Rates use decimal megabytes: 50,000,000 bytes in 0.25 seconds print as 250.0 ms and 200.0 MB/s.
void Report(const char* what, double seconds, std::size_t bytes, std::size_t items, const char* itemName)
{
    std::printf("%-44s %8.1f ms  %8.1f MB/s  %10.0f %s/s\n", what, seconds * 1000.0,
                bytes / seconds / 1e6, items / seconds, itemName);
}

} // namespace

int main()
{
    std::vector<std::string> lines;
    lines.reserve(kNodeCount);
    std::size_t lineBytes = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        lines.push_back(MakeNodeLine(i));
        lineBytes += lines.back().size();
    }

    // Sized before the clock starts, so growing the outer vector is not measured. The encoded
    // lines feed all the later Base64 steps and the group, so this step must come first.
    std::vector<std::string> encoded(lines.size());
    std::size_t encodedBytes = 0;
    const double encodeSeconds = BestSeconds([&] {
        // The work runs kRepeats times, so each total starts again from zero; otherwise it would
        // end five times too large.
        encodedBytes = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            encoded[i] = Base64Encode(lines[i]);
            encodedBytes += encoded[i].size();
        }
    });

    std::size_t mismatches = 0;
    const double decodeSeconds = BestSeconds([&] {
        // The comparison adds one for each line that differs and is part of the measured time. The
        // count of the last run decides the exit code.
        mismatches = 0;
        for (std::size_t i = 0; i < encoded.size(); ++i)
            mismatches += Base64Decode(encoded[i]) != lines[i];
    });

    // A damaged or hand-edited file: line breaks every 76 characters send the text through the
    // lenient decoder.
    std::vector<std::string> wrapped(encoded.size());
    // Every piece gets a line break, the last one too: 200 characters become pieces of 76, 76 and
    // 48, or 203 bytes.
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        for (std::size_t at = 0; at < encoded[i].size(); at += 76)
            wrapped[i] += encoded[i].substr(at, 76) + "\n";
    }
    std::size_t lenientBytes = 0;
    const double lenientSeconds = BestSeconds([&] {
        lenientBytes = 0;
        for (const std::string& text : wrapped)
            lenientBytes += Base64Decode(text).size();
    });

    std::string group;
    // Here the separator follows every line, including the last, so the group ends with 0x08.
    for (const std::string& text : encoded) {
        group += text;
        group.push_back('\x08');
    }
    std::size_t pieceCount = 0;
    const double splitGroupSeconds = BestSeconds([&] {
        // Created and destroyed inside the work, so allocating and freeing all the pieces is
        // measured.
        std::vector<std::string> pieces;
        SplitString(group, pieces, '\x08');
        pieceCount = pieces.size();
    });

    std::size_t fieldCount = 0;
    const double splitFieldsSeconds = BestSeconds([&] {
        fieldCount = 0;
        std::vector<std::string> fields;
        for (const std::string& line : lines) {
            // Clearing keeps the vector's storage, so later lines seldom make it grow, and each
            // count covers one line only.
            fields.clear();
            SplitString(line, fields, '\x07');
            fieldCount += fields.size();
        }
    });

    std::printf("bench_common: %d node lines, %.1f MB of lines, %.1f MB of Base64, best of %d runs\n",
                kNodeCount, lineBytes / 1e6, encodedBytes / 1e6, kRepeats);
    Report("Base64Encode of each node line", encodeSeconds, lineBytes, lines.size(), "lines");
    Report("Base64Decode back (strict path)", decodeSeconds, encodedBytes, lines.size(), "lines");
    // Adds the two best times, which may come from different runs, and rates them by the size of
    // the plain lines.
    Report("Base64 round trip (encode + decode)", encodeSeconds + decodeSeconds, lineBytes, lines.size(), "lines");
    // The bytes leave out the added line breaks, so this rate compares directly with the strict
    // one.
    Report("Base64Decode of wrapped text (lenient path)", lenientSeconds, encodedBytes, lines.size(), "lines");
    Report("SplitString of the group on 0x08", splitGroupSeconds, group.size(), pieceCount, "pieces");
    Report("SplitString of every line on 0x07", splitFieldsSeconds, lineBytes, fieldCount, "fields");
    std::printf("check: %zu mismatches, %zu group pieces, %zu fields, %zu lenient bytes\n", mismatches,
                pieceCount, fieldCount, lenientBytes);
    // Only a failed round trip makes the program fail; slow timings do not.
    return mismatches == 0 ? 0 : 1;
}
