// Resource numbers shared by the program and its resource script.
#ifndef ZOP_TAV_RESOURCE_H
#define ZOP_TAV_RESOURCE_H 1

#define TAV_ICON_ID 107

#endif
