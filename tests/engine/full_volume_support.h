#pragma once
// The folder on a small volume of its own that full_volume.sh mounts for the cases that need a
// full disk, and the filling of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

// The folder named by CORVO_SMALL_VOLUME, ending in '\'; empty when the run has none (the cases
// are then skipped).
inline std::string SmallVolumeFolder()
{
    const char* volume = std::getenv("CORVO_SMALL_VOLUME");
    return volume == nullptr || *volume == '\0' ? std::string() : std::string(volume) + "\\";
}

// Fills the volume of `fillerPath` to the last byte, then gives `room` bytes back: a write of
// more stops part way, as on a full disk.
inline void FillVolume(const std::string& fillerPath, DWORD room)
{
    HANDLE filler =
        CreateFileA(fillerPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    const std::string chunk(64 * 1024, 'f');
    for (DWORD size = static_cast<DWORD>(chunk.size()); size > 0; size /= 2) {
        DWORD written = 0;
        while (WriteFile(filler, chunk.data(), size, &written, nullptr) != FALSE && written == size) {
        }
    }
    LARGE_INTEGER end{};
    ASSERT_NE(SetFilePointerEx(filler, LARGE_INTEGER{}, &end, FILE_CURRENT), FALSE);
    ASSERT_GT(end.QuadPart, static_cast<LONGLONG>(room));
    end.QuadPart -= room;
    ASSERT_NE(SetFilePointerEx(filler, end, nullptr, FILE_BEGIN), FALSE);
    ASSERT_NE(SetEndOfFile(filler), FALSE);
    CloseHandle(filler);
}
