import { describe, expect, it } from 'vitest';
import { ltrValue } from './bidi';

describe('ltrValue', () => {
  it.each([
    ['ar', true],
    ['he', true],
    ['en', false],
    ['de', false],
    ['zh-TW', false],
  ])('in %s the value is isolated: %s', (language, isolated) => {
    expect(ltrValue('/mnt/nas/, /media/x/', language)).toBe(
      isolated ? '\u2066/mnt/nas/, /media/x/\u2069' : '/mnt/nas/, /media/x/',
    );
  });
});
