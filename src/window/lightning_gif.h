#pragma once

// The branding animation, assets/lightning.gif, as base64 text broken over lines; generated
// from that file at build time, so no image file is read at run time.
extern const char LIGHTNING_GIF_B64[];
