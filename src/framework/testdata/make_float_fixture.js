#!/usr/bin/env node
// Writes float_fixture.txt beside this script: one line per double, the 16
// hex digits of its IEEE-754 bits, a space, and JavaScript's String(x), whose
// layout (shortest round-trip digits, positional from 1e-6 up to below 1e21,
// exponent form otherwise) is the one the JSON encoder must produce.
// Deterministic: rerunning it rewrites the same file.
'use strict';
const fs = require('fs');
const path = require('path');

const view = new DataView(new ArrayBuffer(8));
const fromBits = (bits) => { view.setBigUint64(0, bits); return view.getFloat64(0); };
const toBits = (x) => { view.setFloat64(0, x); return view.getBigUint64(0); };
const nextUp = (x) => fromBits(toBits(x) + 1n);      // for positive x
const nextDown = (x) => fromBits(toBits(x) - 1n);    // for positive x > 0

// splitmix64 with a fixed seed, so the file does not change between runs.
let state = 0x4b656c7661726430n;
const mask = (1n << 64n) - 1n;
function next64() {
  state = (state + 0x9e3779b97f4a7c15n) & mask;
  let z = state;
  z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & mask;
  z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & mask;
  return z ^ (z >> 31n);
}
const uniform = () => Number(next64() >> 11n) / 2 ** 53;

const values = [];
const add = (x) => { if (Number.isFinite(x)) values.push(x, -x); };
const addAround = (x, steps) => {
  add(x);
  let up = x, down = x;
  for (let i = 0; i < steps; i++) {
    up = nextUp(up); add(up);
    if (down > 0) { down = nextDown(down); add(down); }
  }
};

// Boundaries of the two layouts and of the double range.
addAround(1e-6, 4);
addAround(1e21, 4);
addAround(1e-7, 2);
addAround(5e-324, 3);
addAround(2.2250738585072014e-308, 2);  // smallest normal
addAround(2.225073858507201e-308, 2);   // largest subnormal
add(Number.MAX_VALUE); add(nextDown(Number.MAX_VALUE));
for (let e = -323; e <= 308; e++) addAround(Number(`1e${e}`), 1);
for (let e = 0; e <= 70; e++) addAround(2 ** e, 1);
for (const x of [0.1 + 0.2, 0.3, 0.1 * 3, 1 / 3, 2 / 3, 0.7 + 0.1, 1.1 * 1.1, 20.5, 2000,
                 123456789012345680000, 9007199254740993, 0.000123, 1.5e-7, 5.892556509887896e-9,
                 3.5e-9, 1e-10, 0.5, 4.35, 0.07, 1e23, 5e-7, 9.5367431640625e-7])
  add(x);

// Random bit patterns across every exponent.
for (let i = 0; i < 900; i++) add(Math.abs(fromBits(next64())));
// Random doubles in the ranges the simulators draw from.
for (let i = 0; i < 500; i++) add(uniform() * 10 ** Math.floor(uniform() * 12 - 3));
// Short decimals, to cover digit strings that end in zeros.
for (let i = 0; i < 150; i++) add(Math.floor(uniform() * 1e4) * 10 ** Math.floor(uniform() * 40 - 20));

const lines = values.map((x) => `${toBits(x).toString(16).padStart(16, '0')} ${String(x)}`);
fs.writeFileSync(path.join(__dirname, 'float_fixture.txt'), lines.join('\n') + '\n');
console.log(`${lines.length} values`);
