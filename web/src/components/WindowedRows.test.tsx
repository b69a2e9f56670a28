import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { WindowedRows } from './WindowedRows';

afterEach(cleanup);

const rowHeight = 36;
// jsdom lays nothing out: the list takes its assumed height of 600 px.
const height = 600;

function list(count: number) {
  const drawn: number[] = [];
  const view = render(
    <WindowedRows
      count={count}
      rowHeight={rowHeight}
      columns={1}
      header={null}
      renderRow={(i) => {
        drawn.push(i);
        return (
          <tr key={i} data-row={i}>
            <td>{i}</td>
          </tr>
        );
      }}
    />,
  );
  const scroller = view.container.firstElementChild as HTMLElement;
  const rows = () => [...view.container.querySelectorAll('[data-row]')].map((row) => Number(row.getAttribute('data-row')));
  const scrollTo = (top: number) => {
    scroller.scrollTop = top;
    fireEvent.scroll(scroller);
  };
  return { drawn, rows, scrollTo };
}

describe('WindowedRows', () => {
  it('draws every row in view at any offset, the last one included', () => {
    const count = 1000;
    const { rows, scrollTo } = list(count);
    const end = count * rowHeight - height;
    for (const top of [0, 1, rowHeight - 1, rowHeight, 17 * rowHeight + 35, 500 * rowHeight + 20, end - 1, end]) {
      scrollTo(top);
      const shown = rows();
      const firstInView = Math.floor(top / rowHeight);
      const lastInView = Math.min(count - 1, Math.ceil((top + height) / rowHeight) - 1);
      expect(shown[0]!, `offset ${top}`).toBeLessThanOrEqual(firstInView);
      expect(shown[shown.length - 1]!, `offset ${top}`).toBeGreaterThanOrEqual(lastInView);
      // Only a window of them: in view plus a few on each side.
      expect(shown.length, `offset ${top}`).toBeLessThan(60);
    }
  });

  it('draws nothing anew for a scroll within a row', () => {
    const { drawn, scrollTo } = list(1000);
    scrollTo(10 * rowHeight);
    const before = drawn.length;
    scrollTo(10 * rowHeight + 5);
    scrollTo(10 * rowHeight + rowHeight - 1);
    expect(drawn.length).toBe(before);
    scrollTo(11 * rowHeight);
    expect(drawn.length).toBeGreaterThan(before);
  });

  it('draws a short list whole', () => {
    const { rows } = list(150);
    expect(rows()).toHaveLength(150);
  });
});
