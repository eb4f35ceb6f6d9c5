// The window yardstick: the least an SDL program does to show a frame, the
// way the program does it (a hidden window at the panel size, a renderer, an
// RGB565 streaming texture, one upload, copy and present), then the
// first-frame mark. SDL_RENDER_DRIVER picks the renderer as for the program.
//
// usage: bare_window WxH

#include <SDL.h>

#include <cstdio>
#include <vector>

#include "bench/first_mark.h"

int main(int argc, char** argv) {
    int w = 240, h = 320;
    if (argc == 2 && std::sscanf(argv[1], "%dx%d", &w, &h) != 2) return 2;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                          h, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565,
                                                        SDL_TEXTUREACCESS_STREAMING, w, h)
                                    : nullptr;
    if (!texture) return 1;
    SDL_ShowWindow(window);
    std::vector<uint16_t> pixels(size_t(w) * h, 0x1234);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 2);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    print_first_mark();
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0)
        std::fprintf(stderr, "renderer: %s\n", info.name);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
