#include "ui/view_state.h"

ViewState g_view;
ScreenMetrics g_metrics;
