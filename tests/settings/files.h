// File helpers that the settings store's tests share: a folder per test,
// putting a file the tests made read-only back as it was, and clearing the
// folder away again.
#ifndef MOJIKA_TESTS_SETTINGS_FILES_H
#define MOJIKA_TESTS_SETTINGS_FILES_H

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

// Creates and returns <temp>\<prefix>-<process>-<test name>: a folder for
// the running test alone, so that no profile cache of the platform can
// answer for a file that an earlier test wrote under the same name.
inline std::string MakeTestFolder(const std::string &prefix)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = std::string(temp) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
    CreateDirectoryA(folder.c_str(), NULL);
    return folder;
}

// Closes holder, the handle that kept the file open against writers (or
// INVALID_HANDLE_VALUE), and clears the read-only attribute again.
inline void MakeWritable(const std::string &path, HANDLE holder)
{
    if (holder != INVALID_HANDLE_VALUE)
        CloseHandle(holder);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Removes a folder and all below it, read-only entries too. A path that is
// a plain file is deleted: the hostile tests put files and folders in each
// other's place.
inline void RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!RemoveDirectoryA(path.c_str()))
        DeleteFileA(path.c_str());
}

#endif
