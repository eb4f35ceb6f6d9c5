/*
 * Defines the global settings and language texts and binds their fields to configuration keys. Two
 * constant row lists pair each key with the offset of a field; declare_settings and
 * declare_language size a table, set its expression letters and add one entry per row, turning
 * each offset into an address inside the object they are given. No file is read here: a later
 * load_file on the table parses the values and writes them straight into that object. The object
 * must therefore stay at its address as long as the table is used for loading.
 */
#include "config/settings.h"

#include <cstddef>

// Globals of one file are constructed in the order written and destroyed in reverse, so these two
// objects exist before the tables below and outlast them.
Settings g_settings;
Language g_language;
// Both tables start with capacity 0 and refuse declarations until a declare function below has
// allocated them; loading one before that finds no entries to fill.
SettingTable g_settings_table;
SettingTable g_language_table;

/*=== settings table ===*/

namespace {

// One row a key, in declaration order: the order matters (entry 0 is read alone
// at start-up, and repeated keys fill their declarations in turn).
struct SettingRow {
    const char* key;
    SettingType type;
    // An offset instead of a pointer keeps the rows constant and lets them serve whichever
    // Settings object is passed in. offsetof is guaranteed for standard-layout types only, so a
    // virtual function or a mix of public and private fields in Settings would make these rows
    // depend on the compiler.
    size_t offset; // of the destination inside Settings
};

// clang-format off
#define FIELD(name) offsetof(Settings, name)
// The type has to match the field, because the loader casts by it: Int on a one-byte field would
// overwrite its neighbours. A row's position is also its only_index for load_file, so inserting a
// row shifts the ones after it. "ContactList.key.search" stands twice: its first line in the file
// fills list_key_search[0], its second list_key_search[1]. Keys are matched as spelled here apart
// from case, so respelling one, even "Sens_SMS_parameters.format", makes existing files miss it.
const SettingRow kSettingRows[] = {
    // key                                       type                  destination
    {"Fullscreen_mode",                          SettingType::Byte,   FIELD(fullscreen_mode)},
    {"Current_skin",                             SettingType::Text,   FIELD(current_skin)},
    {"TripleBuffer",                             SettingType::Byte,   FIELD(triple_buffer)},
    {"Show_after_load_photos",                   SettingType::Byte,   FIELD(show_after_load_photos)},
    {"One_touch_group_select",                   SettingType::Byte,   FIELD(one_touch_group_select)},
    {"One_touch_abc_select",                     SettingType::Byte,   FIELD(one_touch_abc_select)},
    {"One_touch_info_menu_select",               SettingType::Byte,   FIELD(one_touch_info_menu_select)},
    {"Selected_group_header_on_top",             SettingType::Byte,   FIELD(selected_group_header_on_top)},
    {"New_contact_in_list",                      SettingType::Byte,   FIELD(new_contact_in_list)},
    {"Send_SMS_application.path",                SettingType::Text,   FIELD(send_sms_path)},
    {"Sens_SMS_parameters.format",               SettingType::Text,   FIELD(send_sms_format)},
    {"Send_MMS_application.path",                SettingType::Text,   FIELD(send_mms_path)},
    {"Sens_MMS_parameters.format",               SettingType::Text,   FIELD(send_mms_format)},
    {"Send_EMAIL_application.path",              SettingType::Text,   FIELD(send_email_path)},
    {"Sens_EMAIL_parameters.format",             SettingType::Text,   FIELD(send_email_format)},
    {"Timer.resolution",                         SettingType::Int,    FIELD(timer_resolution)},
    {"Tap.delay",                                SettingType::Int,    FIELD(tap_delay)},
    {"Window_change.slide.speed",                SettingType::Int,    FIELD(slide_speed)},
    {"AbcSelect.scroll.speed_div",               SettingType::Int,    FIELD(abc_scroll_speed_div)},
    {"GroupSelect.scroll.speed_div",             SettingType::Int,    FIELD(group_scroll_speed_div)},
    {"InfoMenuSelect.scroll.speed_div",          SettingType::Int,    FIELD(menu_scroll_speed_div)},
    {"ContactList.scroll.speed",                 SettingType::Int,    FIELD(scroll_speed)},
    {"ContactList.scroll.deceleration_percent",  SettingType::Int,    FIELD(scroll_deceleration_percent)},
    {"ContactList.group_search.speed_div",       SettingType::Int,    FIELD(group_search_speed_div)},
    {"ContactList.start_move_height",            SettingType::Pixels, FIELD(start_move_height)},
    {"Slide.min_width",                          SettingType::Pixels, FIELD(slide_min_width)},
    {"Slide.max_height",                         SettingType::Pixels, FIELD(slide_max_height)},
    {"Tap.max_width",                            SettingType::Pixels, FIELD(tap_max_width)},
    {"Tap.max_height",                           SettingType::Pixels, FIELD(tap_max_height)},
    {"Contact.text.format",                      SettingType::Text,   FIELD(contact_text_format)},
    {"Contact.phone.format",                     SettingType::Text,   FIELD(contact_phone_format)},
    {"Contact.phone.mask",                       SettingType::Text,   FIELD(contact_phone_mask)},
    {"ContactInfo.info.format",                  SettingType::Text,   FIELD(info_format)},
    {"ContactInfo.phone.text.format",            SettingType::Text,   FIELD(info_phone_format)},
    {"ContactList.key.close",                    SettingType::Int,    FIELD(list_key_close)},
    {"ContactList.key.minimize",                 SettingType::Int,    FIELD(list_key_minimize)},
    {"ContactList.key.abc_select",               SettingType::Int,    FIELD(list_key_abc_select)},
    {"ContactList.key.grp_select",               SettingType::Int,    FIELD(list_key_grp_select)},
    {"ContactList.key.contact_info",             SettingType::Int,    FIELD(list_key_contact_info)},
    {"ContactList.key.change_phone",             SettingType::Int,    FIELD(list_key_change_phone)},
    {"ContactList.key.call_phone",               SettingType::Int,    FIELD(list_key_call_phone)},
    {"ContactList.key.search",                   SettingType::Int,    FIELD(list_key_search[0])},
    {"ContactList.key.search",                   SettingType::Int,    FIELD(list_key_search[1])},
    {"ContactInfo.key.send_sms",                 SettingType::Int,    FIELD(list_key_send_sms)},
    {"ContactInfo.key.send_mms",                 SettingType::Int,    FIELD(card_key_send_mms)},
    {"ContactInfo.key.send_email",               SettingType::Int,    FIELD(card_key_send_email)},
    {"ContactInfo.key.change_phone",             SettingType::Int,    FIELD(card_key_change_phone)},
    {"ContactInfo.key.call_phone",               SettingType::Int,    FIELD(card_key_call_phone)},
    {"ContactInfo.key.send_sms",                 SettingType::Int,    FIELD(card_key_send_sms)},
    {"ContactInfo.key.send_mms",                 SettingType::Int,    FIELD(card_key_send_mms)},
    {"ContactInfo.key.send_email",               SettingType::Int,    FIELD(card_key_send_email)},
    {"ContactInfo.key.back_to_list",             SettingType::Int,    FIELD(card_key_back_to_list)},
    {"GroupSelect.key.select_group",             SettingType::Int,    FIELD(group_key_select)},
    {"AbcSelect.key.select_abc",                 SettingType::Int,    FIELD(abc_key_select)},
    {"Loading.progress_after_ms",                SettingType::Int,    FIELD(progress_after_ms)},
};
#undef FIELD
// clang-format on

// One slot more than the keys; the last stays free.
constexpr int32_t kSettingsCapacity = 56;
// Stops the build when a row is added or removed, so that the capacity gets looked at too.
// declare_settings ignores the result of declare, and a row beyond the capacity would be dropped
// without a sign.
static_assert(sizeof kSettingRows / sizeof kSettingRows[0] == 55);

} // namespace

// Can be called again: allocate drops the earlier entries, so the table is bound anew to
// `settings` rather than extended. The fields themselves are not touched until a load.
void declare_settings(SettingTable& table, Settings& settings, int32_t width, int32_t height) {
    allocate(table, kSettingsCapacity);
    // Small and capital letters get the same size here. Expressions use these values at the moment
    // a line is stored, so they must be set before load_file, and a new size takes effect only
    // with another load: "w/3" gives 80 for a width of 240 and stays 80 until then.
    table.w = table.W = width;
    table.h = table.H = height;
    char* base = reinterpret_cast<char*>(&settings);
    // Entries are added in row order, which keeps table indexes equal to row indexes and lets
    // repeated keys fill their fields in turn.
    for (const SettingRow& row : kSettingRows) declare(table, row.key, row.type, base + row.offset);
}

/*=== language table ===*/

namespace {

// clang-format off
#define TEXT(name) offsetof(Language, name)
// There is no type column because each row is declared as Text, so a field listed here has to be a
// TextString. No key repeats, so the order of the rows does not decide which line fills which
// field, and phone_kind[6] can stand apart from the other kinds.
const struct {
    const char* key;
    size_t offset;
} kLanguageRows[] = {
    // key                             destination
    {"ContactList.new_contact",        TEXT(list_new_contact)},
    {"Phone.mobile",                   TEXT(phone_kind[0])},
    {"Phone.business",                 TEXT(phone_kind[1])},
    {"Phone.home",                     TEXT(phone_kind[2])},
    {"Phone.car",                      TEXT(phone_kind[3])},
    {"Phone.radio",                    TEXT(phone_kind[4])},
    {"Phone.fax",                      TEXT(phone_kind[5])},
    {"InfoMenu.new_contact",           TEXT(menu_new_contact)},
    {"InfoMenu.edit_contact",          TEXT(menu_edit_contact)},
    {"InfoMenu.delete_contact",        TEXT(menu_delete_contact)},
    {"InfoMenu.change_photo",          TEXT(menu_change_photo)},
    {"InfoMenu.delete_photo",          TEXT(menu_delete_photo)},
    {"InfoMenu.full_info",             TEXT(menu_full_info)},
    {"InfoMenu.send_sms",              TEXT(menu_send_sms)},
    {"InfoMenu.send_mms",              TEXT(menu_send_mms)},
    {"InfoMenu.send_email",            TEXT(menu_send_email)},
    {"InfoMenu.set_pref_phone",        TEXT(menu_set_pref_phone)},
    {"Group.no_group",                 TEXT(group_no_group)},
    {"Group.all_contacts",             TEXT(group_all_contacts)},
    {"Group.categories",               TEXT(group_categories)},
    {"Group.companies",                TEXT(group_companies)},
    {"Group.company",                  TEXT(group_company)},
    {"Group.category",                 TEXT(group_category)},
    {"Group.no_company",               TEXT(group_no_company)},
    {"Group.no_category",              TEXT(group_no_category)},
    {"Commit.delete_photo_title",      TEXT(delete_photo_title)},
    {"Commit.delete_photo",            TEXT(delete_photo_question)},
    {"Commit.delete_contact_title",    TEXT(delete_contact_title)},
    {"Commit.delete_contact",          TEXT(delete_contact_question)},
    {"Phone.general",                  TEXT(phone_kind[6])}, // came after the others
    {"Message.ok",                     TEXT(message_ok)},
    {"Message.change_failed_title",    TEXT(change_failed_title)},
    {"Message.copy_kept",              TEXT(copy_kept)},
    {"Message.program_failed_title",   TEXT(program_failed_title)},
    {"Message.program_failed",         TEXT(program_failed)},
    {"Message.unread_files_title",     TEXT(unread_files_title)},
    {"Message.unread_files",           TEXT(unread_files)},
    {"Message.sync_failed_title",      TEXT(sync_failed_title)},
    {"Message.sync_failed",            TEXT(sync_failed)},
};
#undef TEXT
// clang-format on

constexpr int32_t kLanguageCapacity = 39;
// The capacity equals the number of rows, with no spare slot; a new row needs the constant raised
// with it, or the build stops here.
static_assert(sizeof kLanguageRows / sizeof kLanguageRows[0] == kLanguageCapacity);

} // namespace

void declare_language(SettingTable& table, Language& language) {
    allocate(table, kLanguageCapacity);
    // Text values are stored without being evaluated, so the letters have no part in this table;
    // zeroing them clears what an earlier use may have left, which allocate does not do.
    table.w = table.h = table.W = table.H = 0;
    char* base = reinterpret_cast<char*>(&language);
    // A key missing from the language file leaves its field with the text it already held, so any
    // fallback wording must be in `language` before the load.
    for (const auto& row : kLanguageRows)
        declare(table, row.key, SettingType::Text, base + row.offset);
}
