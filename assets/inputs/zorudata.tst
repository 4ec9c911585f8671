; Input script of the simulator, read from the working directory at start-up.
; It describes the eight analog inputs for the default setup: 3 Phase Wye,
; 120 V, 60 Hz. The bits of "input" are the inputs:
;   0 VA   1 IA   2 VB   3 IB   4 VC   5 IC   6 VD (neutral to ground)   7 ID
; Each "input" line applies the last value set before it on its line or the
; lines above (rms, phase, wave, imp, iphase or inrush) to the inputs named;
; "cycle n" holds the inputs as they stand for n cycles (60 cycles a second).
; Wave tables come from zoruwave.tst ("wave 9" is a pure sine).
;
; Supply: 120 V phase to neutral, slightly flat-topped (tables 4, 5, 6: one
; per phase, so that the board's steps of 1/128 cycle still place the three
; phases exactly), phases 0, -120 and +120 degrees.
freqx100 6000
wave 4 input 0
wave 5 input 2
wave 6 input 4
rms 120
input 0 2 4
phase 0
input 0
phase -120
input 2
phase 120
input 4
; Neutral to ground: 1 V.
wave 9
input 6
rms 1
input 6
; Load: 10 A a phase with the harmonics of table 1 (tables 1, 7, 8, one per
; phase), 30 degrees behind its voltage.
wave 1 input 1
wave 7 input 3
wave 8 input 5
rms 10
input 1 3 5
phase -30
input 1
phase -150
input 3
phase 90
input 5
; Neutral current: the third harmonics of the three phases add up to about 4 A.
wave 3
input 7
rms 4
input 7
phase -30
input 7
;
; The scenario repeats for ever, about two and a half minutes a round.
repeat
; 30 seconds of steady load.
cycle 1800
; Sag on phase A: 70 % of nominal for half a second.
rms 84 input 0
cycle 30
rms 120 input 0
cycle 1800
; Swell on phase B: 115 % of nominal for one second.
rms 138 input 2
cycle 60
rms 120 input 2
cycle 1800
; Interruption: every voltage and current gone for 6 cycles.
rms 0 input 0 1 2 3 4 5 6 7
wave 9 input 0 1 2 3 4 5 6 7
cycle 6
wave 4 input 0
wave 5 input 2
wave 6 input 4
rms 120 input 0 2 4
rms 1 input 6
wave 1 input 1
wave 7 input 3
wave 8 input 5
rms 10 input 1 3 5
wave 3 input 7
rms 4 input 7
cycle 1800
; Impulse on phase C: 600 V at 45 degrees into one cycle.
imp 600 input 4
iphase 45 input 4
cycle 1
imp 0 input 4
cycle 1800
; Motor start: the recorded currents of motor.txt on IA, IB and IC, their
; first cycle at 60 A (six times the running current), while the supply
; dips to 110 V. The recording holds the phase angles itself.
rms 110 input 0 2 4
rms 60 input 1 3 5
phase 0 input 1 3 5
inrush motor.txt sampcyc 128 input 1 3 5
; The recording plays to its end before the script goes on.
cycle 1
; Back to the running load.
rms 120 input 0 2 4
wave 1 input 1
wave 7 input 3
wave 8 input 5
rms 10 input 1 3 5
phase -30 input 1
phase -150 input 3
phase 90 input 5
endrep
