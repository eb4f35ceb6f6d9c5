#pragma once
// Ends a program started in the test process and puts every process-wide
// record back as it was before the start, so the next test starts afresh.

#include "app/shell.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/grouping.h"
#include "graphics/picture.h"
#include "graphics/skin_loading.h"
#include "platform/timer.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/question.h"
#include "ui/search.h"
#include "ui/view_state.h"

inline void reset_program() {
    picture_destroy(g_view.card_photo);
    shut_down();
    close_store();
    teardown(g_contacts);
    clear(g_letter_list);
    clear(g_group_list);
    clear(g_menu_list);
    g_cursor = ContactCursor{&g_contacts, nullptr};
    g_grouping = GroupingState{};
    g_view = ViewState{};
    g_settings = Settings{};
    g_language = Language{};
    g_skin = Skin{};
    g_shell = ShellState{};
    g_platform = PlatformSettings{};
    g_command_trace = CommandTrace{};
    g_question = QuestionState{};
    g_search = SearchState{};
    g_message_trace = MessageTrace{};
    timer_reset_all();
}
