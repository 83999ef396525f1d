// Resource numbers shared by the program and its resource script.
#pragma once

#define TAV_ICON_ID 107
