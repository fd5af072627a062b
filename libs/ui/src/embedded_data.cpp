// The files built into the program (the interface fonts and the brand
// pictures), included byte for byte by the assembler from the paths the
// build found (QV_FONT_* and QV_BRAND_* definitions). Each is a symbol and
// its end.

#define QV_STR2(x) #x
#define QV_STR(x) QV_STR2(x)
#define QV_INCBIN(sym, path)                                                                          \
  __asm__(".section .rodata\n.global " #sym "\n.balign 16\n" #sym ":\n.incbin \"" path "\"\n.global " \
          #sym "_end\n" #sym "_end:\n.byte 0\n.previous\n")

QV_INCBIN(qv_font_inter, QV_STR(QV_FONT_INTER));
QV_INCBIN(qv_font_inter_medium, QV_STR(QV_FONT_INTER_MEDIUM));
QV_INCBIN(qv_font_inter_semibold, QV_STR(QV_FONT_INTER_SEMIBOLD));
QV_INCBIN(qv_font_jetbrains_mono, QV_STR(QV_FONT_JETBRAINS_MONO));
QV_INCBIN(qv_brand_logo, QV_STR(QV_BRAND_LOGO));
QV_INCBIN(qv_brand_favicone, QV_STR(QV_BRAND_FAVICONE));
