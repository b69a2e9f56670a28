import { languageDirection } from '../languages';

/**
 * A value (a size, a path) for a translated text, kept in its own left-to-right order when the
 * language is written right to left; other languages need nothing and get the value unchanged.
 */
export function ltrValue(value: string, language: string): string {
  // Left-to-right isolate … pop directional isolate: invisible, and nothing around them moves.
  return languageDirection(language) === 'rtl' ? `\u2066${value}\u2069` : value;
}
