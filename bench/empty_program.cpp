// The start-up yardstick: a program that does nothing, linked with the same
// libraries as talvenodrick (SDL2 and SDL2_image are referenced so the loader
// maps them as it does for the program). It prints the first-frame mark at once.

#include <SDL.h>
#include <SDL_image.h>

#include "bench/first_mark.h"

int main() {
    SDL_version v;
    SDL_GetVersion(&v);
    const SDL_version* image = IMG_Linked_Version();
    print_first_mark();
    return v.major + image->major == 0;
}
