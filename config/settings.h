#pragma once
// The config layer (config/): texts, the setting reader and its expressions,
// the settings, language, platform and skin tables, and the text encodings.
// It may use platform/ only. This is its chief header.
//
// The application settings (Talvenodrick.cfg) and the language texts (lang.cfg):
// process-wide records filled at start-up and read-only afterwards (apart from
// show_after_load_photos, set once the background photo pass ends). Touched by
// the UI thread only.

#include "config/setting_table.h"

struct Settings {
    uint8_t fullscreen_mode = 0; // bit 0 keeps the task bar, bit 1 the input-panel button
    TextString current_skin;
    uint8_t triple_buffer = 1;
    uint8_t show_after_load_photos = 1;
    int32_t progress_after_ms = 150; // the loading screen shows progress past this
    uint8_t one_touch_group_select = 0;
    uint8_t one_touch_abc_select = 0;
    uint8_t one_touch_info_menu_select = 0;
    uint8_t selected_group_header_on_top = 0;
    uint8_t new_contact_in_list = 0;
    TextString send_sms_path, send_sms_format;
    TextString send_mms_path, send_mms_format;
    TextString send_email_path, send_email_format;
    int32_t timer_resolution = 0;
    int32_t tap_delay = 0;
    int32_t slide_speed = 0;
    int32_t abc_scroll_speed_div = 0;
    int32_t group_scroll_speed_div = 0;
    int32_t menu_scroll_speed_div = 0;
    int32_t scroll_speed = 0;
    int32_t scroll_deceleration_percent = 0;
    int32_t group_search_speed_div = 0;
    int32_t start_move_height = 0;
    int32_t slide_min_width = 0;
    int32_t slide_max_height = 0;
    int32_t tap_max_width = 0;
    int32_t tap_max_height = 0;
    TextString contact_text_format;
    TextString contact_phone_format;
    TextString contact_phone_mask;
    TextString info_format;
    TextString info_phone_format;
    // Key bindings (virtual-key codes; 0 matches no key).
    int32_t list_key_close = 0;
    int32_t list_key_minimize = 0;
    int32_t list_key_abc_select = 0;
    int32_t list_key_grp_select = 0;
    int32_t list_key_contact_info = 0;
    int32_t list_key_change_phone = 0;
    int32_t list_key_call_phone = 0;
    int32_t list_key_search[2] = {}; // two lines of "ContactList.key.search", in turn
    int32_t list_key_send_sms = 0;
    int32_t list_key_send_mms = 0;   // no key fills it
    int32_t list_key_send_email = 0; // no key fills it
    int32_t card_key_send_mms = 0;
    int32_t card_key_send_email = 0;
    int32_t card_key_change_phone = 0;
    int32_t card_key_call_phone = 0;
    int32_t card_key_send_sms = 0;
    int32_t card_key_back_to_list = 0;
    int32_t group_key_select = 0;
    int32_t abc_key_select = 0;
};

// Phone is the neutral kind of a number whose card states none it can use.
enum class PhoneKind : uint8_t {
    Mobile = 0,
    Business = 1,
    Home = 2,
    Car = 3,
    Radio = 4,
    Fax = 5,
    Phone = 6
};
constexpr int32_t kPhoneKindCount = 7;

struct Language {
    TextString list_new_contact;
    TextString phone_kind[kPhoneKindCount]; // indexed by PhoneKind
    TextString menu_new_contact, menu_edit_contact, menu_delete_contact;
    TextString menu_change_photo, menu_delete_photo, menu_full_info;
    TextString menu_send_sms, menu_send_mms, menu_send_email, menu_set_pref_phone;
    TextString group_no_group, group_all_contacts, group_categories, group_companies;
    TextString group_company, group_category, group_no_company, group_no_category;
    TextString delete_photo_title, delete_photo_question;
    TextString delete_contact_title, delete_contact_question;
    // The message box: its button, and the captions and lead-ins of its messages.
    TextString message_ok;
    TextString change_failed_title;
    TextString copy_kept;
    TextString program_failed_title, program_failed;
    TextString unread_files_title, unread_files;
    TextString sync_failed_title, sync_failed;
};

extern Settings g_settings;
extern Language g_language;
extern SettingTable g_settings_table;
extern SettingTable g_language_table;

// Allocates the settings table (53 entries), sets w and W to `width`, h and H
// to `height`, and declares the 52 keys in their order, bound to `settings`.
void declare_settings(SettingTable& table, Settings& settings, int32_t width, int32_t height);
// Allocates the language table (39 entries) and declares its keys.
void declare_language(SettingTable& table, Language& language);
