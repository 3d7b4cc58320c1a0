// Shared pieces of the unit tests: a fresh fake machine and fresh door and
// game state for every test, and readers of the local screen.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "door/base/halt.h"

// Every test starts on a fresh machine: fake platform reset, door and game
// globals at their program-start values, the text window of rows 1-23 as
// the door's start-up leaves it, a temporary working directory.
class DoorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs f; returns the ProgramEnd it ended with, or a ProgramEnd with
    // Code -1 when f returned normally.
    static ProgramEnd RunToEnd(const std::function<void()>& f);
    // The machine and state a test starts with, again: for the next case of
    // a table within one test.
    static void FreshMachine();
    // Writes a file in the test's directory.
    static void WriteFile(const std::string& name, const std::string& bytes);
    static std::string ReadFile(const std::string& name);
    static bool FileExists(const std::string& name);
    std::string Dir;
private:
    std::string OldDir;
};

// Row y (1-25) of the local video memory as 80 characters.
std::string ScreenRow(int y);
// Row y's attributes as 80 two-digit hex numbers without separators.
std::string ScreenAttrs(int y);
// Character and attribute of one cell.
uint8_t CellChar(int x, int y);
uint8_t CellAttr(int x, int y);
// A row with its trailing blanks removed.
std::string ScreenRowTrimmed(int y);
