export { Checkbox, type CheckboxProps } from './Checkbox';
export { DropDown, placeMenu, type DropDownProps, type MenuItem } from './DropDown';
export { RangeSlider, type RangeSliderProps } from './RangeSlider';
export { SegmentedControl, type SegmentOption, type SegmentedControlProps } from './SegmentedControl';
