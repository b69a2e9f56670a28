import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Checkbox, DropDown, placeMenu, RangeSlider, SegmentedControl } from '.';

afterEach(cleanup);

describe('Checkbox', () => {
  it('toggles from its text as well as its box and reports the new state', () => {
    const onChange = vi.fn();
    render(<Checkbox checked={false} onChange={onChange} label="Include Sub Folder" />);
    fireEvent.click(screen.getByText('Include Sub Folder'));
    expect(onChange).toHaveBeenLastCalledWith(true);
  });

  it('keeps the click from the row around it only when asked', () => {
    const rowClick = vi.fn();
    const { rerender } = render(
      <div onClick={rowClick}>
        <Checkbox checked onChange={() => {}} label="mark" stopPropagation />
      </div>,
    );
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(screen.getByText('mark'));
    expect(rowClick).not.toHaveBeenCalled();
    rerender(
      <div onClick={rowClick}>
        <Checkbox checked onChange={() => {}} label="mark" />
      </div>,
    );
    fireEvent.click(screen.getByRole('checkbox'));
    expect(rowClick).toHaveBeenCalled();
  });

  it('draws the danger tone in red', () => {
    render(<Checkbox checked onChange={() => {}} tone="danger" />);
    expect(screen.getByRole('checkbox').className).toContain('accent-red-500');
  });
});

describe('RangeSlider', () => {
  it('reports numbers within its steps and shows its caption and end labels', () => {
    const onChange = vi.fn();
    render(
      <RangeSlider min={8} max={256} step={8} value={64} onChange={onChange} caption="64x64 pixels" leftLabel="Performance" rightLabel="Quality" />,
    );
    const slider = screen.getByRole('slider') as HTMLInputElement;
    expect([slider.min, slider.max, slider.step, slider.value]).toEqual(['8', '256', '8', '64']);
    // Whatever the element hands over, only values on the grid of steps come out.
    for (const [moved, reported] of [['100', 104], ['99', 96], ['300', 256], ['1', 8]] as const) {
      fireEvent.change(slider, { target: { value: moved } });
      expect(onChange).toHaveBeenLastCalledWith(reported);
    }
    for (const text of ['64x64 pixels', 'Performance', 'Quality']) expect(screen.getByText(text)).toBeTruthy();
  });

  it('has no label row without end labels', () => {
    const { container } = render(<RangeSlider min={0} max={10} value={1} onChange={() => {}} />);
    expect((container.firstElementChild as HTMLElement).children).toHaveLength(1);
  });
});

describe('SegmentedControl', () => {
  const options = [
    { value: 'medium', label: 'Medium' },
    { value: 'high', label: 'High' },
    { value: 'custom', label: 'Custom' },
  ] as const;

  it('fills the selected option and reports every click, the selected one too', () => {
    const onChange = vi.fn();
    render(<SegmentedControl ariaLabel="Accuracy" options={options} value="high" onChange={onChange} />);
    // Named for assistive technology, so that "High" is heard as the accuracy's.
    const buttons = within(screen.getByRole('group', { name: 'Accuracy' })).getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(['Medium', 'High', 'Custom']);
    expect(buttons.map((b) => b.getAttribute('aria-pressed'))).toEqual(['false', 'true', 'false']);
    expect(buttons[1]!.className).toContain('bg-accent');
    fireEvent.click(buttons[1]!);
    fireEvent.click(buttons[2]!);
    expect(onChange.mock.calls).toEqual([['high'], ['custom']]);
  });
});

describe('placeMenu', () => {
  const viewport = { width: 1000, height: 800 };
  const rect = (top: number, left = 100, width = 120) => ({ top, bottom: top + 30, left, right: left + width, width });

  it.each([
    // [case, button top, requested, expected direction, max height]
    ['room below', 100, 'down', 'down', 800 - 130 - 12],
    ['near the bottom, more room above', 700, 'down', 'up', 700 - 12],
    ['asks up with room above', 500, 'up', 'up', 488],
    ['asks up at the top', 20, 'up', 'down', 800 - 50 - 12],
  ] as const)('%s', (_, top, requested, direction, maxHeight) => {
    const placement = placeMenu(rect(top), viewport, 'left', requested);
    expect(placement.direction).toBe(direction);
    expect(placement.maxHeight).toBe(maxHeight);
  });

  it('keeps 160 pixels and scrolls when neither side has room', () => {
    const small = { width: 400, height: 300 };
    const placement = placeMenu({ top: 130, bottom: 160, left: 10, right: 110, width: 100 }, small, 'left', 'down');
    expect(placement).toMatchObject({ direction: 'down', maxHeight: 160, top: 164 });
  });

  it('aligns its edge to the button and is at least 192 pixels wide', () => {
    expect(placeMenu(rect(100, 700.4, 250), viewport, 'right', 'down')).toEqual({
      direction: 'down', maxHeight: 658, minWidth: 250, right: 50, top: 134,
    });
    expect(placeMenu(rect(500, 80.6), viewport, 'left', 'up')).toEqual({
      direction: 'up', maxHeight: 488, minWidth: 192, left: 81, bottom: 304,
    });
  });
});

describe('DropDown', () => {
  function Menu({ onPick = vi.fn() }: { onPick?: (key: string) => void }) {
    const [count, setCount] = useState(2);
    const items = Array.from({ length: count }, (_, i) => ({
      key: `k${i}`,
      label: `Item ${i}`,
      onSelect: () => onPick(`k${i}`),
    }));
    return (
      <>
        <button type="button" onClick={() => setCount(count + 1)}>
          more
        </button>
        <DropDown trigger="Scan Computer" items={items} align="right" direction="up" />
      </>
    );
  }

  const trigger = () => screen.getByRole('button', { name: /Scan Computer/ });
  const menu = () => screen.queryByRole('menu');

  it('opens on a click and closes on a second one', () => {
    render(<Menu />);
    expect(menu()).toBeNull();
    fireEvent.click(trigger());
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Item 0', 'Item 1']);
    expect(trigger().getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(trigger());
    expect(menu()).toBeNull();
  });

  it('runs the chosen item and closes', () => {
    const onPick = vi.fn();
    render(<Menu onPick={onPick} />);
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole('menuitem', { name: 'Item 1' }));
    expect(onPick).toHaveBeenCalledWith('k1');
    expect(menu()).toBeNull();
  });

  it('closes on Escape and on a press outside, not on a press inside the menu', () => {
    render(<Menu />);
    fireEvent.click(trigger());
    fireEvent.mouseDown(menu()!);
    expect(menu()).not.toBeNull();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(menu()).toBeNull();
    fireEvent.click(trigger());
    fireEvent.mouseDown(document.body);
    expect(menu()).toBeNull();
  });

  it('is placed as soon as it opens, floating in a fixed position', () => {
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      top: 700, bottom: 730, left: 800, right: 900, width: 100, height: 30, x: 800, y: 700, toJSON: () => ({}),
    });
    render(<Menu />);
    fireEvent.click(trigger());
    rect.mockRestore();
    const style = menu()!.style;
    expect(style.position).toBe('fixed');
    expect(style.visibility).toBe('');
    // jsdom's window is 1024 x 768.
    expect([style.right, style.bottom, style.maxHeight, style.minWidth]).toEqual(['124px', '72px', '688px', '192px']);
    expect(menu()!.parentElement).toBe(document.body);
  });

  it('listens to the window only while open', () => {
    const add = vi.spyOn(document, 'addEventListener');
    const remove = vi.spyOn(document, 'removeEventListener');
    const { unmount } = render(<Menu />);
    expect(add.mock.calls.filter(([type]) => type === 'keydown')).toHaveLength(0);
    fireEvent.click(trigger());
    expect(add.mock.calls.filter(([type]) => type === 'keydown')).toHaveLength(1);
    unmount();
    expect(remove.mock.calls.filter(([type]) => type === 'keydown')).toHaveLength(1);
    add.mockRestore();
    remove.mockRestore();
  });

  describe('from the keyboard', () => {
    const items = () => screen.getAllByRole('menuitem');
    const focused = () => document.activeElement?.textContent;

    it('takes the focus into the open menu and moves it with the arrow keys, round at the ends', () => {
      render(<Menu />);
      fireEvent.click(trigger());
      expect(focused()).toBe('Item 0');
      const moves: [string, string][] = [
        ['ArrowDown', 'Item 1'],
        ['ArrowDown', 'Item 0'],
        ['ArrowUp', 'Item 1'],
        ['Home', 'Item 0'],
        ['End', 'Item 1'],
      ];
      for (const [key, expected] of moves) {
        fireEvent.keyDown(document.activeElement!, { key });
        expect([key, focused()]).toEqual([key, expected]);
      }
      // The items are reached with the arrows only: Tab never walks into the menu at the document's end.
      expect(items().map((item) => item.tabIndex)).toEqual([-1, -1]);
      expect(trigger().getAttribute('aria-controls')).toBe(menu()!.id);
    });

    it.each(['Escape', 'Tab'])('closes on %s with the focus back on its button', (key) => {
      render(<Menu />);
      fireEvent.click(trigger());
      fireEvent.keyDown(items()[1]!, { key });
      expect(menu()).toBeNull();
      expect(document.activeElement).toBe(trigger());
    });

    it('keeps Tab from leaving the button for the end of the document', () => {
      render(<Menu />);
      fireEvent.click(trigger());
      expect(fireEvent.keyDown(items()[0]!, { key: 'Tab' })).toBe(false);
    });

    it('opens from its button with an arrow key and gives the focus back after a choice', () => {
      const onPick = vi.fn();
      render(<Menu onPick={onPick} />);
      fireEvent.keyDown(trigger(), { key: 'ArrowUp' });
      expect(focused()).toBe('Item 1');
      fireEvent.click(document.activeElement!);
      expect(onPick).toHaveBeenCalledWith('k1');
      expect(document.activeElement).toBe(trigger());
      fireEvent.keyDown(trigger(), { key: 'ArrowDown' });
      expect(focused()).toBe('Item 0');
    });
  });
});
