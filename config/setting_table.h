#pragma once
// Setting tables and the configuration reader shared by every configuration
// file: declared keys bound to typed program variables, the line syntax
// (key = value # comment), and the small value expression language
// (w, h, W, H, decimal numbers, + - * / from left to right, 32-bit wrap-around).

#include <cstdint>

#include "config/text_string.h"

// Left, top, right, bottom; both edges inside.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

enum class SettingType : int32_t {
    Text = 0,         // TextString
    Color = 1,        // uint32_t, red + green*256 + blue*65536
    FontFile = 2,     // TextString: a font file name; the key names the font
    PictureFile = 3,  // TextString: a picture file name; the key names the picture
    DisplayColor = 4, // uint32_t like Color; skin loading turns it into a pixel value
    Rect = 5,         // Rect
    Byte = 6,         // uint8_t, the low 8 bits of the expression
    Int = 7,          // int32_t
    Pixels = 8,       // int32_t, a length or coordinate
};

struct SettingEntry {
    TextString key;
    SettingType type = SettingType::Text;
    void* destination = nullptr;
    uint8_t seen = 0; // received a value during the current load_file
};

struct SettingTable {
    int32_t w = 0, h = 0, W = 0, H = 0; // values of the expression letters
    int32_t capacity = 0;
    int32_t count = 0;
    SettingEntry* entries = nullptr; // capacity entries, declared ones first

    SettingTable() = default;
    SettingTable(const SettingTable&) = delete;
    SettingTable& operator=(const SettingTable&) = delete;
    ~SettingTable();
};

enum class LoadResult : int32_t { AllFound = 0, FileMissing = 1, KeysMissing = 2 };

// Creates room for `capacity` entries (dropping any earlier declarations).
void allocate(SettingTable& table, int32_t capacity);
// Appends an entry; 0 when the destination is null or the table is full.
uint8_t declare(SettingTable& table, const char* key, SettingType type, void* destination);
// Reads a file into the destinations; only_index -1 reads every entry, else
// only the entry at that index (stopping as soon as it has a value).
LoadResult load_file(SettingTable& table, const char* path, int32_t only_index);
int32_t evaluate(const SettingTable& table, const char* text);

/*=== line syntax, shared with the configuration check ===*/

// Called for each line piece of at most 1022 bytes; `line` counts physical lines
// from 1 (the pieces of one long line share its number).
typedef void (*SettingLineVisitor)(void* context, int32_t line, const char* text, int32_t length);
// Reads a file piece by piece, in UTF-8: a file with the UTF-8 byte-order mark,
// or well-formed UTF-8 with bytes above ASCII, as it is; any other as
// Windows-1251, converted. Pieces end on character boundaries. 0 when the
// file cannot be opened.
uint8_t read_setting_lines(const char* path, SettingLineVisitor visit, void* context);
// Splits a piece into its trimmed key and value; 0 when it holds no '='.
uint8_t split_setting_line(const char* text, int32_t length, TextString& key, TextString& value);

// Reports each line of a file whose key no entry declares, and each line that
// repeats a key more often than it is declared. `report` gets the line number,
// the key and 0 for an unknown key or 1 for a surplus repeat. Returns the number
// of lines reported, or -1 when the file cannot be opened.
typedef void (*SettingCheckReport)(void* context, int32_t line, const char* key, uint8_t repeated);
int32_t check_file(const SettingTable& table, const char* path, SettingCheckReport report,
                   void* context);
