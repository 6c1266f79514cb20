// Windows virtual-key codes, named once: the key numbers that key messages carry on every
// backend, and that the shell's KeyTable is indexed by. Letters and digits are their
// upper-case ASCII codes ('A'..'Z', '0'..'9'); F1..F12 follow each other from VkF1.
#pragma once

#include <cstdint>

constexpr uint32_t VkBack = 8;
constexpr uint32_t VkTab = 9;
constexpr uint32_t VkReturn = 13;
constexpr uint32_t VkShift = 16;
constexpr uint32_t VkControl = 17;
constexpr uint32_t VkMenu = 18;  // Alt
constexpr uint32_t VkPause = 19;
constexpr uint32_t VkEscape = 27;
constexpr uint32_t VkSpace = 32;
constexpr uint32_t VkPrior = 33;  // Page Up
constexpr uint32_t VkNext = 34;   // Page Down
constexpr uint32_t VkEnd = 35;
constexpr uint32_t VkHome = 36;
constexpr uint32_t VkLeft = 37;
constexpr uint32_t VkUp = 38;
constexpr uint32_t VkRight = 39;
constexpr uint32_t VkDown = 40;
constexpr uint32_t VkInsert = 45;
constexpr uint32_t VkDelete = 46;
constexpr uint32_t VkF1 = 112;
