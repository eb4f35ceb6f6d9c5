#pragma once
// Skin completion: the fonts and pictures a skin names loaded into it, names
// resolved to the loaded items, coordinates made absolute; and the check of a
// skin's files for --check.

#include <cstdint>

#include "config/skin.h"
#include "config/text_string.h"

struct Surface;

constexpr int32_t kSkinOk = 0;
constexpr int32_t kSkinNoFont = -1;   // no Font0 to Font9 given
constexpr int32_t kSkinNoMemory = -2; // the font or picture table
constexpr int32_t kSkinBadFile = -3;  // a font or picture file cannot be read

// Completes `skin` after load_file has read skin.cfg into `table`: colours to
// pixels of `surface` (and pictures converted for it), fonts and pictures loaded from `skin_folder`
// (which ends with a separator), names resolved, coordinates made absolute. Returns kSkinOk when
// the skin is complete; otherwise a negative code with `message` naming the skin and the file, and
// the caller ends the program.
int32_t complete_skin(Skin& skin, const SettingTable& table, const char* skin_folder,
                      const Surface& surface, TextString& message);
// Pictures that no list-screen key names are only checked by complete_skin
// (their file opens and its header gives a size within the limits); this
// decodes them in place, converted for `surface` (the one complete_skin was
// given), so references stay valid. Screens other than the list call it
// before painting; cheap once done. A picture whose data then fails to decode
// keeps no pixels and draws nothing.
void decode_deferred_pictures(Skin& skin, const Surface& surface);
// Frees the fonts' glyph bits, the font table, the pictures and their table.
void release_skin(Skin& skin);

// Resolution helpers, also used by the configuration check: the loaded font or
// picture whose name equals `name` (compare_text); none when unmatched.
const BitmapFont* find_skin_font(const Skin& skin, const char* name);
const Picture* find_skin_picture(const Skin& skin, const char* name);

/*=== configuration check ===*/

// Called once per problem: the file (skin.cfg or a font/picture file name), the
// line of skin.cfg (0 when none) and a one-line message.
typedef void (*SkinCheckReport)(void* context, const char* file, int32_t line, const char* message);
// Reads `skin_folder`/skin.cfg with a fresh table and reports font and picture
// keys whose files are missing or unreadable, and element font or picture names
// that match no declared font or picture. Returns the number of problems, or -1
// when skin.cfg cannot be opened. w and h give the expression letters.
int32_t check_skin(const char* skin_folder, int32_t w, int32_t h, SkinCheckReport report,
                   void* context);
