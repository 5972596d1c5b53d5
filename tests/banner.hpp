// The console output of the dialogue up to and including the prompt, as the
// tests and the fuzz checks expect it: the one copy of the banner outside the
// program.
#pragma once

namespace orvik::test {

inline constexpr const char kBannerAndPrompt[] =
    "\n  *****************************************"
    "\n  *                                       *"
    "\n  *    OOO   RRRR   V   V  IIIII  K   K   *"
    "\n  *   O   O  R   R   V V     I    K  K    *"
    "\n  *   O   O  RRRR    V V     I    KKK     *"
    "\n  *   O   O  R   R   V V     I    K  K    *"
    "\n  *    OOO   R   R    V    IIIII  K   K   *"
    "\n  *                                       *"
    "\n  *                                       *"
    "\n  *                                       *"
    "\n  *             Version 0.01              *"
    "\n  *               12.11.07                *"
    "\n  *                                       *"
    "\n  *                                       *"
    "\n  *****************************************"
    "\n\n"
    "\n\n  Filename (ohne .mac): ";

}  // namespace orvik::test
