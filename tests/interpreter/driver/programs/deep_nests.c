/* Nests of every recursive construct of expressions and statements, each
   written as deep as compilers are asked to take them: 256 parentheses,
   256 calls, 80 negations of a parenthesised operand, 256 conditionals,
   operators whose right operand nests, indexes, casts, blocks and ifs. The
   macros build each nest from one that doubles the one before. */
#define P1(x) (x)
#define P2(x) P1(P1(x))
#define P4(x) P2(P2(x))
#define P8(x) P4(P4(x))
#define P16(x) P8(P8(x))
#define P32(x) P16(P16(x))
#define P64(x) P32(P32(x))
#define P128(x) P64(P64(x))
#define P256(x) P128(P128(x))

#define C1(x) up(x)
#define C2(x) C1(C1(x))
#define C4(x) C2(C2(x))
#define C8(x) C4(C4(x))
#define C16(x) C8(C8(x))
#define C32(x) C16(C16(x))
#define C64(x) C32(C32(x))
#define C128(x) C64(C64(x))
#define C256(x) C128(C128(x))

#define N1(x) !(x)
#define N2(x) N1(N1(x))
#define N4(x) N2(N2(x))
#define N8(x) N4(N4(x))
#define N16(x) N8(N8(x))
#define N32(x) N16(N16(x))
#define N64(x) N32(N32(x))
#define N80(x) N64(N16(x))

#define Q1(x) (k & 1 ? x : k)
#define Q2(x) Q1(Q1(x))
#define Q4(x) Q2(Q2(x))
#define Q8(x) Q4(Q4(x))
#define Q16(x) Q8(Q8(x))
#define Q32(x) Q16(Q16(x))
#define Q64(x) Q32(Q32(x))
#define Q128(x) Q64(Q64(x))
#define Q256(x) Q128(Q128(x))

#define R1(x) k + (x)
#define R2(x) R1(R1(x))
#define R4(x) R2(R2(x))
#define R8(x) R4(R4(x))
#define R16(x) R8(R8(x))
#define R32(x) R16(R16(x))
#define R64(x) R32(R32(x))
#define R128(x) R64(R64(x))
#define R256(x) R128(R128(x))

#define I1(x) table[x]
#define I2(x) I1(I1(x))
#define I4(x) I2(I2(x))
#define I8(x) I4(I4(x))
#define I16(x) I8(I8(x))
#define I32(x) I16(I16(x))
#define I64(x) I32(I32(x))
#define I128(x) I64(I64(x))
#define I256(x) I128(I128(x))

#define K1(x) (short)(unsigned char)(x)
#define K2(x) K1(K1(x))
#define K4(x) K2(K2(x))
#define K8(x) K4(K4(x))
#define K16(x) K8(K8(x))
#define K32(x) K16(K16(x))
#define K64(x) K32(K32(x))
#define K128(x) K64(K64(x))
#define K256(x) K128(K128(x))

#define B1(x) { x }
#define B2(x) B1(B1(x))
#define B4(x) B2(B2(x))
#define B8(x) B4(B4(x))
#define B16(x) B8(B8(x))
#define B32(x) B16(B16(x))
#define B64(x) B32(B32(x))
#define B128(x) B64(B64(x))
#define B256(x) B128(B128(x))

#define F1(x) if (k) x
#define F2(x) F1(F1(x))
#define F4(x) F2(F2(x))
#define F8(x) F4(F4(x))
#define F16(x) F8(F8(x))
#define F32(x) F16(F16(x))
#define F64(x) F32(F32(x))
#define F128(x) F64(F64(x))
#define F256(x) F128(F128(x))

int table[8] = {1, 2, 3, 4, 5, 6, 7, 0};

int up(int x) { return x * 3 + 1; }

int main(void) {
    int k = 5, v = 0;
    printf("parentheses %d\n", P256(k + 2) * P256(3));
    printf("calls %d\n", C256(k));
    printf("negations %d %d\n", N80(k), N80(N1(k)));
    printf("conditionals %d\n", Q256(k * 7));
    printf("right operands %d\n", R256(k));
    printf("indexes %d\n", I256(k));
    printf("casts %d\n", K256(k * 1000 + 77));
    B256(v += k;)
    F256(v += 2;)
    printf("statements %d\n", v);
    return 0;
}
