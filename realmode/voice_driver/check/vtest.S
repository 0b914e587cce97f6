# VTEST.COM: plays RADIO2.VOC through CT-VOICE.DRV the way the intro calls
# the driver, for a check on another PC (DOSBox): 9 s of sound, a stop, a
# start again and 2 s more, a stop and the speaker off. Prints the card's
# vector (0Fh) and the interrupt controller's mask before, while playing and
# after each stop, the results of initialise and start, and the status word;
# a second run's first line shows them as the first run left them. Exit code
# 0, or 1 when a file is missing.
  .code16
  .text
  .globl _start
_start:
  mov $text_vector_before, %dx
  call print_vector
  # The driver and the sound behind the program, in memory a .COM owns; the
  # sound 96 KiB on, so that (loaded low) it crosses a 64 KiB page.
  mov %cs, %ax
  add $0x200, %ax
  mov %ax, driver_segment
  mov %cs, %ax
  add $0x1800, %ax
  mov %ax, voice_segment
  mov $name_driver, %dx
  mov driver_segment, %ax
  call load_file
  mov $name_voice, %dx
  mov voice_segment, %ax
  call load_file

  mov $1, %bx
  mov $0x220, %ax
  call call_driver
  mov $2, %bx
  mov $7, %ax
  call call_driver
  mov $19, %bx
  mov $1, %ax
  call call_driver
  mov $3, %bx
  call call_driver
  mov $text_initialise, %dx
  call print_value
  mov $5, %bx
  push %ds
  pop %es
  mov $status_word, %di
  call call_driver
  mov $6, %bx
  mov voice_segment, %es
  mov $26, %di
  call call_driver
  mov $text_start, %dx
  call print_value
  mov $text_vector_playing, %dx
  call print_vector

  mov $164, %cx                 # 164 ticks of 55 ms: 9 s, past the end of the loop
  call wait_ticks
  mov status_word, %ax
  mov $text_status, %dx
  call print_value

  mov $8, %bx
  call call_driver
  mov $text_vector_after, %dx
  call print_vector

  # Once more after the stop: the driver installs its handler again.
  mov $6, %bx
  mov voice_segment, %es
  mov $26, %di
  call call_driver
  mov $text_start, %dx
  call print_value
  mov $text_vector_playing, %dx
  call print_vector
  mov $36, %cx                  # 2 s
  call wait_ticks
  mov $8, %bx
  call call_driver
  mov $4, %bx
  mov $0, %ax
  call call_driver
  mov status_word, %ax
  mov $text_status, %dx
  call print_value
  mov $text_vector_after, %dx
  call print_vector
  mov $0x4C00, %ax
  int $0x21

# BX function, AX value, ES:DI address; AX result.
call_driver:
  lcall *driver_entry
  ret

# Loads the file named at DS:DX to AX:0000.
load_file:
  push %ax
  mov $0x3D00, %ax
  int $0x21
  jc missing
  mov %ax, %bx
  pop %ax
  push %ds
  mov %ax, %ds
  xor %dx, %dx
  mov $0xFFFF, %cx
  mov $0x3F, %ah
  int $0x21
  pop %ds
  mov $0x3E, %ah
  int $0x21
  ret
missing:
  mov $text_missing, %dx
  mov $9, %ah
  int $0x21
  mov $0x4C01, %ax
  int $0x21

# Waits CX ticks of the BIOS clock.
wait_ticks:
  push %es
  mov $0x40, %ax
  mov %ax, %es
  mov %es:0x6C, %bx
1:
  sti
  hlt
  mov %es:0x6C, %ax
  sub %bx, %ax
  cmp %cx, %ax
  jb 1b
  pop %es
  ret

# Prints the text at DS:DX, vector 0Fh as segment:offset and the mask.
print_vector:
  mov $9, %ah
  int $0x21
  mov $0x350F, %ax
  int $0x21
  mov %es, %ax
  call print_hex
  mov $':', %dl
  mov $2, %ah
  int $0x21
  mov %bx, %ax
  call print_hex
  mov $text_mask, %dx
  mov $9, %ah
  int $0x21
  in $0x21, %al
  mov $0, %ah
  call print_hex
  jmp print_line_end

# Prints the text at DS:DX, then AX.
print_value:
  push %ax
  mov $9, %ah
  int $0x21
  pop %ax
  call print_hex
print_line_end:
  mov $text_line_end, %dx
  mov $9, %ah
  int $0x21
  ret

# Prints AX in four hexadecimal digits.
print_hex:
  mov $4, %cx
1:
  rol $4, %ax
  push %ax
  and $0xF, %al
  add $'0', %al
  cmp $'9', %al
  jbe 2f
  add $7, %al
2:
  mov %al, %dl
  mov $2, %ah
  int $0x21
  pop %ax
  loop 1b
  ret

  .data
driver_entry:
  .word 0
driver_segment:
  .word 0
voice_segment:
  .word 0
status_word:
  .word 0x5555
name_driver:
  .asciz "CT-VOICE.DRV"
name_voice:
  .asciz "RADIO2.VOC"
text_vector_before:
  .ascii "vector 0Fh before: $"
text_vector_playing:
  .ascii "vector 0Fh playing: $"
text_vector_after:
  .ascii "vector 0Fh after stop: $"
text_initialise:
  .ascii "initialise: $"
text_start:
  .ascii "start: $"
text_status:
  .ascii "status: $"
text_mask:
  .ascii ", mask $"
text_missing:
  .ascii "file missing\r\n$"
text_line_end:
  .ascii "\r\n$"
