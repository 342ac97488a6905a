/* A program in the shape of a random-program generator's: globals of
   every small integer type, safe arithmetic helpers that never overflow
   or divide by zero (each narrows its result by storing it, where the
   dialect narrows), and expressions that nest calls of the helpers,
   conversions, parentheses, conditionals and commas 104 deep, whose values
   are folded into a checksum that is printed. */
typedef signed char i8;
typedef unsigned char u8;
typedef short i16;
typedef unsigned short u16;
typedef int i32;
typedef unsigned int u32;

static i8 to_i8(int v) { i8 r = (i8)v; return r; }
static i8 add_i8(i8 a, i8 b) { i8 r = (i8)((int)a + (int)b); return r; }
static i8 sub_i8(i8 a, i8 b) { i8 r = (i8)((int)a - (int)b); return r; }
static i8 mul_i8(i8 a, i8 b) { i8 r = (i8)((int)a * (int)b); return r; }
static i8 div_i8(i8 a, i8 b) { i8 r = (b == 0 || (a == -128 && b == -1)) ? a : a / b; return r; }
static i8 mod_i8(i8 a, i8 b) { i8 r = (b == 0 || (a == -128 && b == -1)) ? a : a % b; return r; }
static i8 shl_i8(i8 a, int s) { i8 r = (i8)((unsigned)a << (s & 7)); return r; }
static i8 shr_i8(i8 a, int s) { i8 r = (i8)(a >> (s & 7)); return r; }
static u8 to_u8(int v) { u8 r = (u8)v; return r; }
static u8 add_u8(u8 a, u8 b) { u8 r = (u8)((int)a + (int)b); return r; }
static u8 sub_u8(u8 a, u8 b) { u8 r = (u8)((int)a - (int)b); return r; }
static u8 mul_u8(u8 a, u8 b) { u8 r = (u8)((int)a * (int)b); return r; }
static u8 div_u8(u8 a, u8 b) { u8 r = b == 0 ? a : a / b; return r; }
static u8 mod_u8(u8 a, u8 b) { u8 r = b == 0 ? a : a % b; return r; }
static u8 shl_u8(u8 a, int s) { u8 r = (u8)((unsigned)a << (s & 7)); return r; }
static u8 shr_u8(u8 a, int s) { u8 r = (u8)(a >> (s & 7)); return r; }
static i16 to_i16(int v) { i16 r = (i16)v; return r; }
static i16 add_i16(i16 a, i16 b) { i16 r = (i16)((int)a + (int)b); return r; }
static i16 sub_i16(i16 a, i16 b) { i16 r = (i16)((int)a - (int)b); return r; }
static i16 mul_i16(i16 a, i16 b) { i16 r = (i16)((int)a * (int)b); return r; }
static i16 div_i16(i16 a, i16 b) { i16 r = (b == 0 || (a == -32768 && b == -1)) ? a : a / b; return r; }
static i16 mod_i16(i16 a, i16 b) { i16 r = (b == 0 || (a == -32768 && b == -1)) ? a : a % b; return r; }
static i16 shl_i16(i16 a, int s) { i16 r = (i16)((unsigned)a << (s & 7)); return r; }
static i16 shr_i16(i16 a, int s) { i16 r = (i16)(a >> (s & 7)); return r; }
static u16 to_u16(int v) { u16 r = (u16)v; return r; }
static u16 add_u16(u16 a, u16 b) { u16 r = (u16)((int)a + (int)b); return r; }
static u16 sub_u16(u16 a, u16 b) { u16 r = (u16)((int)a - (int)b); return r; }
static u16 mul_u16(u16 a, u16 b) { u16 r = (u16)((int)a * (int)b); return r; }
static u16 div_u16(u16 a, u16 b) { u16 r = b == 0 ? a : a / b; return r; }
static u16 mod_u16(u16 a, u16 b) { u16 r = b == 0 ? a : a % b; return r; }
static u16 shl_u16(u16 a, int s) { u16 r = (u16)((unsigned)a << (s & 7)); return r; }
static u16 shr_u16(u16 a, int s) { u16 r = (u16)(a >> (s & 7)); return r; }
static i32 to_i32(unsigned v) { i32 r = (i32)v; return r; }
static i32 add_i32(i32 a, i32 b) { i32 r = (i32)((unsigned)a + (unsigned)b); return r; }
static i32 sub_i32(i32 a, i32 b) { i32 r = (i32)((unsigned)a - (unsigned)b); return r; }
static i32 mul_i32(i32 a, i32 b) { i32 r = (i32)((unsigned)a * (unsigned)b); return r; }
static i32 div_i32(i32 a, i32 b) { i32 r = (b == 0 || (a == (-2147483647 - 1) && b == -1)) ? a : a / b; return r; }
static i32 mod_i32(i32 a, i32 b) { i32 r = (b == 0 || (a == (-2147483647 - 1) && b == -1)) ? a : a % b; return r; }
static i32 shl_i32(i32 a, int s) { i32 r = (i32)((unsigned)a << (s & 7)); return r; }
static i32 shr_i32(i32 a, int s) { i32 r = (i32)(a >> (s & 7)); return r; }
static u32 to_u32(unsigned v) { u32 r = (u32)v; return r; }
static u32 add_u32(u32 a, u32 b) { u32 r = (u32)((unsigned)a + (unsigned)b); return r; }
static u32 sub_u32(u32 a, u32 b) { u32 r = (u32)((unsigned)a - (unsigned)b); return r; }
static u32 mul_u32(u32 a, u32 b) { u32 r = (u32)((unsigned)a * (unsigned)b); return r; }
static u32 div_u32(u32 a, u32 b) { u32 r = b == 0 ? a : a / b; return r; }
static u32 mod_u32(u32 a, u32 b) { u32 r = b == 0 ? a : a % b; return r; }
static u32 shl_u32(u32 a, int s) { u32 r = (u32)((unsigned)a << (s & 7)); return r; }
static u32 shr_u32(u32 a, int s) { u32 r = (u32)(a >> (s & 7)); return r; }

static i8 g_0 = (-118);
static u8 g_1 = 101;
static i16 g_2 = (-2934);
static u16 g_3 = 51252;
static i32 g_4 = (-727385644);
static u32 g_5 = 3065793282u;
static i8 g_6 = (-120);
static u8 g_7 = 85;
static i16 g_8 = (-19015);
static u16 g_9 = 19278;
static i32 g_10 = (-1640177056);
static u32 g_11 = 1416069643u;
static unsigned int checksum = 0;

static void fold(unsigned int value) {
    checksum = (checksum ^ value) * 16777619u + 1u;
}

static void func_1(void) {
    g_10 = (i32)(mul_i8(124, shr_u8(add_i32(to_i16(shr_u16((g_10, (106, shl_u8(to_u32(mod_i16(g_2, sub_u16(g_9, div_i8(146, (g_11 ? mod_u16(2, (60 ? (~(div_i16(shr_u8(shr_i32(div_i8(g_2, div_i8(144, to_i8(to_i32(shl_i8(shr_u8(mod_i16(shr_i32(to_u16((g_3 ? (g_3 ? (~(to_i32(to_i32((99 ? mod_i8(sub_i8(mod_u32(to_u32((~(shr_i32(mod_u16(to_u32(div_u8(sub_u8(150, mod_u8(mod_u8(80, sub_i32((~(shr_i8(mul_i32(159, add_u16(129, (g_1, mul_u8(sub_u16(to_u8(add_u8(mul_i32(193, add_u16(to_i8(mul_i8(174, shl_u8(to_i8((g_5, div_u8(158, div_u32(mod_u8(82, (~(sub_i8(41, add_u16(shr_i32((~(add_u32((118, mul_u32(g_11, (37 ? (g_8, (~(div_u8(g_3, mod_u32(g_1, to_u16((~(to_i8((128, add_i8(add_u32(g_11, add_u16(add_i32(div_u32(mul_i32(mod_u32(117, add_u32(34, (~(to_i32((~(add_i16(g_6, mul_i8(sub_u8(add_u16(sub_u16(sub_i8((99, shl_u8(shr_i32(to_u8(156), 162), g_11)), g_2), 176), g_11), g_11), 101))))))))), g_0), g_2), g_10), g_1)), 80))))))))))) : g_11))), 73))), 9), 62))))), 82)))), 99))), g_7)), g_1)), 83), g_3)))), 178))), 55)), 30)), 10)), 144), g_11)))), g_0), g_11), g_3) : 167))))) : g_7) : 69)), 25), 101), 10), g_5))))), 136), 18), g_2))) : g_4)) : 16))))), 122))), g_6)), 143), 62)));
    fold((unsigned int)g_10);
    g_10 = (i32)((29 ? div_i8(g_1, shr_i16(mul_u8(add_u16(add_u32(shr_u8(mod_u32(84, mul_u32(to_u16(add_u16(mod_i16(g_3, mul_i32((g_11 ? to_u32(div_u32((g_1 ? (g_7 ? (g_0 ? shl_u16(add_i16(mul_i8(g_9, to_i8((175 ? (~((g_8, mod_i8(add_u32(148, to_u8((~((193 ? mod_u8(shl_i32(mod_i16((g_10, (169, mod_u16(to_i16(shl_i16(to_i16(mul_i16((~(mul_u8(div_i16(148, (156, shl_i8(mul_u8(62, shl_u8((g_2, shl_u8((124 ? to_u8(mod_u8(177, (93 ? add_i32(div_i8(g_11, sub_u16(g_4, (30 ? mod_i16(g_11, mul_u8(mul_i16(div_u32(to_i32(shl_i32(div_i32(g_10, (g_11 ? mod_u8((g_2 ? (g_1 ? to_u32(to_u16(to_i32((~(shl_i32((g_7 ? add_u8(168, (~(shl_u32(to_i16(mod_i8(add_u32(g_6, mul_u8(135, (~(to_u16((~(to_i32(to_u8((g_4 ? to_i8((113, add_u8(div_i32(72, div_u8(add_i32(shl_i16(to_i16(to_i16(shl_u16(shr_i32((125 ? to_i8((116, sub_u8(155, shl_i8(163, 128)))) : 106), 195), 8))), 36), 198), 139)), 120))) : g_5)))))))))), 86)), 75)))) : g_10), g_7)))))) : 27) : g_3), g_10) : 49)), g_7)), 41), g_2), g_1)) : 37))), g_7) : g_9))) : g_5), g_1)), g_8)), 32))), g_7))), g_5)), g_8)), 195))), g_6), g_6), 126) : 145))))), 88)))) : 89))), g_0), 74) : g_1) : 163) : 95), 149)) : g_10), g_11)), 15)), g_5)), g_7), g_4), 70), g_1), 57)) : 131));
    fold((unsigned int)g_10);
    g_9 = (u16)(add_u16(g_9, to_i8(shr_i32(to_i8((g_7, to_u8(mod_u16(g_7, to_i16(add_u16(g_9, shr_u8(mul_i32(136, shr_i32(shr_i32(add_i16(g_9, (~((130, mod_u8((90 ? to_u8(to_i16(add_i16(shl_u16((182, add_i16((g_1, shr_i32((~(add_u32(mod_i16(g_9, add_i8((g_7 ? mod_u32(mul_u16(mod_u16(g_5, mod_i8(g_3, div_u16((~(to_u8((g_2 ? to_i32((g_9 ? (~(to_i8((g_3 ? (38, (g_9 ? (g_9, shl_u8((g_9, shl_u8(to_i16(mul_i16(163, add_i32((109, (128 ? shr_u16(shr_u16(mul_i8(147, add_u32(g_10, (g_10, (g_0, mod_u32(g_3, (g_8 ? to_u16((g_0 ? (~(mul_u16(to_i32(sub_i8(mod_i32(sub_i8(30, mod_u32(g_10, (g_11, shr_i8(mod_u16(62, (77, to_i32((~((83 ? mul_u8(g_4, shr_u16((g_4 ? shl_i16(mul_u32(to_i32((g_10 ? shl_i16(mod_i16(198, div_i8(g_9, to_i32((160, (g_5, div_i32(111, (~((~(add_i8(200, shr_u16(add_u8((g_10, (119 ? to_i16((193, to_u16(mod_i16(106, 105)))) : g_6)), g_8), g_2)))))))))))), 157) : g_5)), g_7), 32) : 168), 164)) : g_3)))))), g_3)))), g_2), 156)), 140))) : g_1)) : g_0)))))), g_11), 111) : g_4)), g_2))), g_3)), g_1)) : g_0)) : g_2)))) : g_8)) : 200)))), 166))), g_2), 21) : g_5), 57)), g_4))), g_2)), 59)), g_11), 184))) : 107), 80))))), g_2), g_4)), g_2))))))), 132))));
    fold((unsigned int)g_9);
    g_11 = (u32)((g_6, to_i32(sub_u8((~(shr_i32((114, to_i8((~((~(add_u16(sub_u8((21 ? mul_i8((~(to_i32((~((21 ? (43, (~(mod_u32(134, (53, (g_7, mul_i32((~(sub_i8(107, (g_0 ? mul_u32(194, to_u32(to_u8(add_i32(11, to_u8(shr_u16((~(shr_i32((g_7, shr_u16((~(sub_i32(87, shl_i16((g_9, mul_u8(shr_u16(shr_i8(mod_u8((~(shr_i32(to_u32(sub_u8(70, mul_u32(mod_i32(g_0, shl_u32((27, div_i32(g_3, div_i16(shr_u8(to_i8(mod_u16(109, to_i16((55 ? mod_i8(8, mul_i16(30, (10, (~(to_u32(mul_u8((160, div_i32(g_8, mod_u32(g_9, (g_6, add_i8(mod_u8(g_10, mul_i16(g_2, to_i8(div_u16(add_u8((g_3, (198, mod_i16(g_10, to_i32((0 ? div_u32(142, (95 ? (g_5, shl_i32((79, shl_i8(shr_u16((72, mul_i8(to_u16(mul_i32(120, add_i8(mul_u32(shr_u16(shl_u16(to_i8(mod_u16(82, div_u32(141, (130, mod_i32(mul_i32(77, add_u32(to_i32(sub_i32(195, 44)), 29)), 77))))), g_0), 157), g_2), g_8))), 88)), g_11), 69)), 184)) : 40)) : 72))))), 63), g_8)))), 3))))), g_7))))))) : g_1)))), g_9), 32))), g_10)), 40))), 177))), g_1), g_11), 126), 173)), g_10)))), g_3)), 189))), 181)))))) : g_2)))), 68))))))) : g_6)))))), g_3) : g_1), g_5), g_7))))))), g_6))), g_0))));
    fold((unsigned int)g_11);
    g_4 = (i32)(shl_u32(shl_i16(to_i8(div_i32(61, (~((9, to_u16(div_u8(g_7, (g_5, mod_i16((143 ? (g_4, (86, shr_i16((~(to_i32((g_5 ? (99 ? (g_2 ? sub_u8(mul_i8(107, (~(to_i8(sub_i8(to_i16((~((g_0, shr_i32(shr_u16((140 ? to_i16(shr_i8((g_9 ? sub_i16(86, shl_u16((46, mul_u16(mod_i16(g_1, (~((g_1, shl_i16((126 ? shl_u32((g_3 ? mul_i16(g_9, (33, shr_u8(shl_u16((150, (36 ? shr_i8(add_u16(sub_u8(to_i16((g_1 ? (g_7, shl_u32(div_u16(to_i8((g_1, (g_5, (~(div_u8(sub_u32(mod_i8((~((g_0 ? sub_i32(shr_u16(to_u16(add_u8(shr_i8(mul_u32(g_9, shr_u16(shl_u32((~(mod_u16(shl_u8((113 ? (~(shr_i16(mod_u16(g_6, (~(sub_i32(48, (9, (29, div_u8((~((~(mul_i8(8, add_u16(106, sub_i32(88, sub_i16(mod_u32(g_5, sub_i8(g_6, (176, div_u32(g_10, to_i32(div_i32(106, mod_u8(mul_u16(add_u32(to_u32(mod_i8(g_11, g_4)), g_0), 61), 150))))))), g_11)))))))), 52))))))), 28))) : 28), g_4), 71))), 149), 103)), 80), 67)), 74), 4) : g_0))), g_8), 9), 91)))))), g_2), g_9)) : 29)), g_7), 169), 37) : 48)), g_8), 125))) : 40), g_8) : g_6), 123))))), 16)), g_2)) : 64), 139)) : g_8), g_8), 160))))), 51))))), 132) : 61) : g_3) : 85)))), 96))) : 40), g_4))))))))), g_11), 127));
    fold((unsigned int)g_4);
    g_1 = (u8)((g_0, to_i8((g_4 ? (g_2, div_u8((~(to_u8(to_i8(to_u8((~(mod_i16(mul_u16(79, mul_i16(shl_u32((~((96 ? to_u32((188 ? (g_5, shl_u16((~(to_u32((g_7 ? div_i8(g_11, shr_u16(shr_u32(to_u32(shr_i32(add_u8(div_u16(shr_i32(mul_u8(g_6, mod_u8((11 ? (~((g_5, sub_u16(g_9, shr_i32(to_u8((g_6, (g_7, (g_1 ? mod_i32(36, sub_i16(div_i16(shl_i32(mod_u8(107, shl_u16(to_i32((g_2 ? mul_i32(sub_i16((~(mod_i8(g_5, (~(shr_i16((39 ? to_u8(to_u8(to_u32(shr_i32(mul_u16(g_3, add_i8((148 ? shr_u32((g_2 ? to_i16(add_u8((114, to_i8(shl_i32(shr_i8(add_u8((100, shl_i16(shr_u8((40, (~((g_3, sub_i16(g_9, (g_2, (132, div_u8(shl_i8(to_u32(to_u32(sub_i32(90, mul_i32(g_2, (g_4, shl_u16(sub_i16(g_11, (~(div_i16(add_i16(g_10, div_i8(g_11, (g_9, shl_i8(to_u8(to_i16((31, mul_u32((162 ? to_i16(shr_u8(g_8, 168)) : 180), 147)))), g_4)))), g_10)))), g_7)))))), g_0), 157)))))))), 80), g_1)), 65), 35), g_4))), 8)) : g_1), 115) : 55), 0)), g_5)))) : 87), g_6)))))), g_6), 141) : 159)), 102)), 157), g_10), 15)) : 73)))), g_7))))) : 97), 47)), 102), g_4), g_11), 45)), g_2), 142)) : g_10)))), 196)) : 38)) : g_8))), 20), g_3)), g_0)))))))), g_3)) : 165))));
    fold((unsigned int)g_1);
    g_7 = (u8)((g_8 ? add_u8(160, mul_u32(114, (~(div_i8((169, add_i32((169 ? (g_10, to_u16(to_i32(to_u32((g_3 ? shl_u8(to_u16(div_u8(mod_u32(g_4, add_u32(to_i32(shr_i32(shl_i32(shr_i8(to_u32(shr_i16(to_i16(mul_u32(g_1, mod_i16(182, to_i8((57, (g_8 ? add_i32(g_1, shr_i8((~(shl_u16(mod_u16(g_5, div_u16(g_5, shl_i8(add_i8(mul_u8(126, (104, (~(shr_i32(to_u16(add_i32(shl_u8((g_8, add_i16(g_1, (g_1, div_i32((g_3 ? (48, (g_8 ? sub_i16((170 ? shr_u32(shl_i8(add_u8(g_6, shl_i32(add_u8(to_u32(to_u16(shl_i16(shl_i16(to_u32(sub_u8((g_3, sub_i16(g_2, add_u32(shr_i8(shr_u32((g_0 ? shr_i32(mul_i8(mod_i16(g_7, shl_i8(mul_u32(50, sub_u8(g_3, shr_u32(to_i16(shl_u16(mul_i16((~((g_9, (g_6 ? mul_u32(div_u8((5, sub_u32(g_0, mul_u8(to_i8(to_u8((g_4 ? mod_u32(sub_i32(shl_i8(mod_i8(g_3, sub_i16(g_10, sub_u8(add_u32(g_6, mod_u32(4, (~(to_u32(to_i16((g_7 ? 180 : 71))))))), 126))), 35), 16), 105) : g_10))), g_6))), g_5), g_6) : 30)))), 39), g_0)), g_8))), 106)), g_10), g_9) : 13), 199), 67), 141))), g_4)), 98), 123))), g_11), 165)), g_1), g_8) : g_9), g_6) : g_2)) : 69), g_2)))), g_10), g_3)), 136))))), 29), 198))), 92))), g_6)) : 200)))))), 154)), 191), 130), g_2)), 186)), g_4)), 195) : 104))))) : 117), 159)), g_2))))) : 167));
    fold((unsigned int)g_7);
    g_5 = (u32)(sub_u32(g_11, shr_u8((~(mul_i16(to_u16(sub_i16(g_11, (~(shl_i32(shr_u16(mod_u16(div_u32(g_9, (g_7, add_u32(127, sub_i32(g_9, (g_3, (~((126 ? (176, to_i8((g_1, add_i32(shr_i8(to_u16(mod_u16(21, shr_u16(shl_u32(div_i32(g_1, shl_u16((g_0 ? (~(mod_i8(sub_i16(181, div_i16(to_i32(to_u32(mod_i16(g_9, mod_i16(g_2, to_i8((~(mul_u16((g_10 ? sub_i32(shr_i32((~(mod_u32(7, mod_u32(g_0, shl_u32(mod_u16(mul_u32(to_i8(mod_u32((~(add_u16(mod_i16(11, (g_0 ? (172 ? mul_i16(182, (g_6 ? (~(add_u16(138, shr_i16((9, to_i32(mod_u32(16, add_i8(101, (~(mul_u16(168, to_u32((~(add_i32(div_u16(shr_u16(to_i32((11, div_i16((g_7 ? div_i16(g_1, add_u8(46, (6, mod_i32((156 ? (75, mul_i8(to_i8((~(sub_i8(to_u8((~((~(shl_i32((~(shl_u16(mul_i32(170, to_u32(shl_u16((g_4 ? add_i32((39 ? (57 ? to_i32(mul_u32(g_1, to_i8((g_4, (g_11, 182))))) : g_3) : g_11), 76) : g_11), g_0))), 180))), g_3)))))), g_11)))), g_4)) : g_4), 43)))) : g_0), g_0))), 162), 69), g_3))))))))))), g_1)))) : g_4)) : g_8) : 146)), 40))), g_6)), 87), 114), g_4))))), 144), 109) : g_9), 2)))))))), 113)), g_3))) : g_0), 115)), 26), g_2))), g_1), g_1)))) : 26)))))))), 126), g_4), g_5))))), 34))), 47)));
    fold((unsigned int)g_5);
}

int main(void) {
    func_1();
    fold((unsigned int)g_0);
    fold((unsigned int)g_1);
    fold((unsigned int)g_2);
    fold((unsigned int)g_3);
    fold((unsigned int)g_4);
    fold((unsigned int)g_5);
    fold((unsigned int)g_6);
    fold((unsigned int)g_7);
    fold((unsigned int)g_8);
    fold((unsigned int)g_9);
    fold((unsigned int)g_10);
    fold((unsigned int)g_11);
    printf("checksum = %X\n", checksum);
    return 0;
}
