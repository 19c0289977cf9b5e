// Our filter programs, in the machine's assembly (see filter_asm.h).
//
// Each one computes exactly what the matching built-in routine computes, for
// the register conventions the encoder uses: R0/R1 parameters as sent, R1 and
// R2 zero unless sent, R3 = 0x3C000 (the global base), R4 = block length,
// R6 = file position, R7 = 0x40000. A run ends at a ret with R7 >= 0x40000 or
// at a jump past the last instruction ("jmp 65279" below; 65279 is beyond any
// program, and its absolute form fits in 16 bits).
//
// The byte_delta and capital_restore programs do not fit their signature
// rows (29 and 40 bytes); for those the encoder sends a row-matching stub
// (see filter_programs.cpp), decoders run the built-in routine for the row,
// and the tests interpret these programs against it.
#include "pack/filter_programs.h"

namespace vok {

namespace {

// x86_call: calls (E8) carry absolute targets; restore the relative ones.
constexpr const char kX86Call[] = R"(
        cmp   r4, r3          ; R3 = 0x3C000 doubles as the size limit
        jae   done
        sub   r4, 4           ; an opcode needs its 4-byte field inside the block
        jbe   done
        shl   r7, 6           ; r7 = 0x1000000; still >= 0x40000 for the final ret
next:   cmp   r1, r4
        jae   done
        movzx r0, [r1]
        inc   r1
        cmp.b r0, 0xE8
        jnz   next
        mov   r2, r1
        add   r2, r6          ; file position of the field
        test  [r1], [r1]
        js    negative
        cmp   [r1], r7        ; 0 <= a < 2^24: a - pos
        jae   skip
        sub   [r1], r2
        jmp   skip
negative:
        add   r2, [r1]        ; a < 0 and a + pos >= 0: a + 2^24
        js    skip
        add   [r1], r7
skip:   add   r1, 4
        jmp   next
done:   ret
)";

// x86_call_jump: the same for calls (E8) and jumps (E9).
constexpr const char kX86CallJump[] = R"(
        cmp   r4, r3
        jae   done
        sub   r4, 4
        jbe   done
        shl   r7, 6
next:   cmp   r1, r4
        jae   done
        movzx r0, [r1]
        inc   r1
        shr   r0, 1           ; E8 and E9 both become 0x74
        cmp   r0, 0x74
        jnz   next
        mov   r2, r1
        add   r2, r6
        test  [r1], [r1]
        js    negative
        cmp   [r1], r7
        jae   skip
        sub   [r1], r2
        jmp   skip
negative:
        add   r2, [r1]
        js    skip
        add   [r1], r7
skip:   add   r1, 4
        jmp   next
done:   ret
)";

// ia64_branch: 16-byte bundles; branch slots whose opcode field is 5 carry a
// 20-bit target counted in bundles, made absolute by the encoder.
// Slot k's opcode field sits at bit 42 + 41k, its target at bit 18 + 41k:
// bytes 5 + 5k and 2 + 5k, shifted by 2 + k.
constexpr const char kIa64Branch[] = R"(
        cmp   r4, r3
        jae   done
        sub   r4, 21          ; a bundle needs 21 bytes to be looked at
        jbe   done
        shr   r6, 4           ; bundle number
bundle: cmp   r1, r4
        jae   done
        movzx r0, [r1]
        and   r0, 0x1F
        sub   r0, 16
        jb    next            ; templates below 16 have no branch slots
        shr   r0, 1
        shl   r0, 2
        mov   r2, 0x04047064  ; slot mask of each template pair, one per nibble
        shr   r2, r0
        mov   r5, r1
        mov   r0, 2
slot:   shr   r2, 1           ; carry: this slot may hold a branch
        jae   noslot
        mov   r3, [r5+5]
        shr   r3, r0
        and   r3, 15
        cmp   r3, 5
        jnz   noslot
        mov   r3, [r5+2]
        shr   r3, r0
        and   r3, 0xFFFFF     ; v
        mov   r7, r3
        sub   r7, r6
        and   r7, 0xFFFFF     ; (v - bundle) & 0xFFFFF
        sub   r7, r3
        shl   r7, r0
        add   [r5+2], r7      ; replaces v in place, other bits unchanged
noslot: add   r5, 5
        inc   r0
        cmp   r0, 5
        jb    slot
next:   inc   r6
        add   r1, 16
        jmp   bundle
done:   jmp   65279
)";

// byte_delta: R0 channels; channel c's bytes are stored in one run and are
// deltas of every R0-th output byte from c on.
constexpr const char kByteDelta[] = R"(
        mov   [r3+0x20], r4   ; output behind the input
        cmp   r4, 0x1E000
        jae   done
        mov   r5, r4
        add   r5, r4          ; end of the output
        add   r2, r4          ; output position of channel 0
chan:   cmp   r1, r4          ; all source bytes used: done
        jae   done
        cmp   r0, 0           ; no channels: nothing
        jz    done
        mov   r6, r2
        sub   r3, r3          ; prev = 0
byte:   cmp   r6, r5
        jae   nextchan
        sub.b r3, [r1]
        mov.b [r6], r3
        inc   r1
        add   r6, r0
        jmp   byte
nextchan:
        inc   r2
        jmp   chan
done:   ret
)";

// rgb_predict: R0 = width + 3 (width: bytes from a pixel to the one above),
// R1 = first byte of a pixel whose next byte is green. The first words of the
// global header (the copies of R0..R3) serve as scratch.
constexpr const char kRgbPredict[] = R"(
        mov   [r3+0x20], r4
        mov   r5, r4
        add   r5, r4
        cmp   r5, r3          ; 2 * length >= 0x3C000: too long
        jae   done
        mov   [r3+12], r1     ; red position, needed at the end
        sub   r6, r6          ; k: source index
channel:
        mov   r2, [r3+0x34]   ; i = channel (the word starts at 0)
        sub   r5, r5          ; prev
pixel:  cmp   r2, r4
        jae   nextchan
        mov   r1, r2
        sub   r1, r0          ; u - 3 = i - (width + 3); below 0: no row above
        js    useprev
        add   r1, r4          ; &dest[u - 3]
        movzx r7, [r1]        ; up_left
        movzx r1, [r1+3]      ; up
        mov   [r3+4], r1
        mov   [r3+8], r7
        sub   r1, r7          ; A = up - up_left    (pa = |A|)
        sub   r7, r5
        neg   r7              ; B = prev - up_left  (pb = |B|)
        mov   [r3], r1
        add   [r3], r7        ; A + B               (pc = |A + B|)
        test  r1, r1
        jns   abs1
        neg   r1
abs1:   test  r7, r7
        jns   abs2
        neg   r7
abs2:   test  [r3], [r3]
        jns   abs3
        neg   [r3]
abs3:   cmp   r1, r7
        ja    notprev
        cmp   r1, [r3]
        ja    notprev
useprev:
        mov   r1, r5
        jmp   have
notprev:
        cmp   r7, [r3]
        ja    useul
        mov   r1, [r3+4]
        jmp   have
useul:  mov   r1, [r3+8]
have:   sub.b r1, [r6]
        inc   r6
        mov   r5, r1
        mov   r1, r2
        add   r1, r4
        mov.b [r1], r5        ; dest[i] = prev
        add   r2, 3
        jmp   pixel
nextchan:
        inc   [r3+0x34]
        cmp   [r3+0x34], 3
        jb    channel
        mov   r2, [r3+12]     ; add green back to its neighbours
green:  mov   r1, r2
        add   r1, 2
        cmp   r1, r4
        jae   done
        mov   r1, r2
        add   r1, r4
        movzx r7, [r1+1]
        add.b [r1], r7
        add.b [r1+2], r7
        add   r2, 3
        jmp   green
done:   jmp   65279
)";

// audio_predict: R0 channels. Per channel an adaptive three-tap predictor
// whose coefficients move toward the smallest of seven error sums after the
// first byte and then every 32 bytes.
//
// State lives at the top of memory, addressed through negative registers
// (addresses wrap at 0x40000), so that loops over the taps end when their
// pointer reaches 0:
//   r3 = -80:  PB (previous byte), PD (previous delta), count
//   r2 = -64, -48, -32, -16: tap j = 0..3 as { D, K, |D - Dj|, |D + Dj| }
// Tap 0 has D = 0: its sums are both E0, and its K multiplies 0, so E0 needs
// no special case (choosing it changes nothing that matters).
// The channel number is kept at 0x3C030, zero on entry.
constexpr const char kAudioPredict[] = R"(
        mov   [r3+0x20], r4
        mov   r1, r4
        add   r1, r4
        cmp   r1, r3          ; 2 * length >= 0x3C000: too long
        jae   done
        mov   r3, -80
        sub   r6, r6          ; k
chan:   mov   r5, [0x3C030]   ; i = c
        cmp   r5, r0
        jae   done
        cmp   r5, r4
        jae   done
        mov   r1, r3          ; clear the state
clear:  mov   [r1], 0
        add   r1, 4
        jnz   clear
sample: cmp   r5, r4
        jae   nextchan
        mov   r1, [r3+4]      ; D1 = PD, D2 = PD - D1, D3 = D2
        xchg  r1, [r3+32]
        neg   r1
        add   r1, [r3+4]
        xchg  r1, [r3+48]
        mov   [r3+64], r1
        mov   r1, [r3]
        shl   r1, 3
        mov   r2, -64
taps:   mov   r7, [r2+4]
        mul   r7, [r2]
        add   r1, r7
        add   r2, 16
        jnz   taps
        shr   r1, 3           ; predicted (only its low byte matters)
        movsx r7, [r6]        ; cur, sign-extended: value is only used mod 256
        inc   r6
        sub   r1, r7          ; value
        add   r5, r4
        mov.b [r5], r1        ; dest[i]
        sub   r5, r4
        mov   r2, r1
        sub   r2, [r3]
        movsx r2, r2
        mov   [r3+4], r2      ; PD
        mov.b [r3], r1        ; PB (its upper bytes stay 0)
        shl   r7, 3           ; D
        mov   r2, -64
errs:   mov   r1, r7
        sub   r1, [r2]
        jns   eminus
        neg   r1
eminus: add   [r2+8], r1
        mov   r1, r7
        add   r1, [r2]
        jns   eplus
        neg   r1
eplus:  add   [r2+12], r1
        add   r2, 16
        jnz   errs
        test  [r3+8], 31
        jnz   counted
        mov   r7, r3          ; smallest sum so far (r3 = -80 beats any sum)
        mov   r2, -64
find:   cmp   [r2+8], r7
        jae   findplus
        mov   r7, [r2+8]
        mov   r1, r2          ; tap, K down
findplus:
        cmp   [r2+12], r7
        jae   findnext
        mov   r7, [r2+12]
        mov   r1, r2
        inc   r1              ; tap + 1, K up
findnext:
        mov   [r2+8], 0
        mov   [r2+12], 0
        add   r2, 16
        jnz   find
        test  r1, 1
        jnz   up
        mov   r7, [r1+4]      ; K -= 1 while K >= -16
        add   r7, 16
        js    counted
        dec   [r1+4]
        jmp   counted
up:     mov   r7, [r1+3]      ; K += 1 while K < 16
        sub   r7, 16
        jns   counted
        inc   [r1+3]
counted:
        inc   [r3+8]
        add   r5, r0
        jmp   sample
nextchan:
        inc   [0x3C030]
        jmp   chan
done:   jmp   65279
)";

// capital_restore: 02 xx stands for the upper-case letter xx - 32, 02 02
// for a literal 02.
constexpr const char kCapitalRestore[] = R"(
        mov   r0, r4
        add   r0, r4
        cmp   r0, r3          ; 2 * length >= 0x3C000: too long
        jae   done
        mov   r2, r4          ; d
next:   cmp   r1, r4          ; s
        jae   end
        movzx r0, [r1]
        inc   r1
        cmp   r0, 2
        jnz   store
        movzx r0, [r1]
        inc   r1
        cmp   r0, 2
        jz    store
        sub   r0, 32
store:  mov.b [r2], r0
        inc   r2
        jmp   next
end:    mov   [r3+0x20], r4
        sub   r2, r4
        mov   [r3+0x1C], r2
done:   ret
)";

}  // namespace

const char* filter_program_source(StandardFilter f) {
    switch (f) {
    case kFilterX86Call: return kX86Call;
    case kFilterX86CallJump: return kX86CallJump;
    case kFilterIa64Branch: return kIa64Branch;
    case kFilterByteDelta: return kByteDelta;
    case kFilterRgbPredict: return kRgbPredict;
    case kFilterAudioPredict: return kAudioPredict;
    case kFilterCapitalRestore: return kCapitalRestore;
    default: return nullptr;
    }
}

}  // namespace vok
