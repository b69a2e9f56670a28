export { DeleteDialog, type DeleteDialogProps } from './DeleteDialog';
export { DeleteRunningLine } from './DeleteRunningLine';
export { LeftAsideNotice } from './LeftAsideNotice';
export { DeleteNoticeBar, deleteNoticeLines, reasonText, type DeleteNoticeBarProps, type NoticeLine } from './DeleteNoticeBar';
export { errorText, refusalCodes, refusalText, rejectedDeleteNotice } from './notice';
export { useDeleteDialog, type DeleteDialogState, type DeleteSource } from './useDeleteDialog';
