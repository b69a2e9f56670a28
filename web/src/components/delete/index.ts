export { DeleteDialog, type DeleteDialogProps } from './DeleteDialog';
export { DeleteNoticeBar, deleteNoticeLines, type DeleteNoticeBarProps, type NoticeLine } from './DeleteNoticeBar';
export { errorText, rejectedDeleteNotice } from './notice';
export { useDeleteDialog, type DeleteDialogState, type DeleteSource } from './useDeleteDialog';
