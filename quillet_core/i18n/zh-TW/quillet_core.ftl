# Core
core_similarity_original = 原圖
core_similarity_very_high = 非常高
core_similarity_high = 高
core_similarity_medium = 中
core_similarity_small = 低
core_similarity_very_small = 非常低
core_similarity_minimal = 最低

core_cannot_open_dir = 無法開啟資料夾 {$dir}，原因：{$reason}
core_cannot_read_entry_dir = 無法讀取資料夾 {$dir} 中的項目，原因：{$reason}
core_cannot_read_metadata_dir = 無法讀取資料夾 {$dir} 中的中繼資料，原因：{$reason}
core_cannot_read_metadata_file = 無法讀取檔案 {$file} 的中繼資料，原因：{$reason}
core_file_modified_before_epoch = 檔案 {$name} 的修改時間似乎早於 Unix 紀元
core_folder_modified_before_epoch = 資料夾 {$name} 的修改時間似乎早於 Unix 紀元
core_file_no_modification_date = 無法取得檔案 {$name} 的修改日期，原因：{$reason}
core_folder_no_modification_date = 無法取得資料夾 {$name} 的修改日期，原因：{$reason}
core_unknown_directory_entry = 未知類型的資料夾項目「{ $path }」
core_invalid_symlink_infinite_recursion = 無限遞迴
core_invalid_symlink_non_existent_destination = 目標檔案不存在

core_cannot_start_scan_no_included_paths = 無法開始掃描，因為沒有包含的路徑
core_skip_exist_check_all_included_paths_nonexistent = 無法開始掃描，因為所有包含的路徑都不存在
core_missing_no_chosen_included_path = 未選擇有效的包含路徑（排除的路徑可能排除了所有包含的路徑）
core_reference_included_paths_same = 無法開始掃描：所有有效的包含路徑同時也是參考路徑，請檢查或停用參考路徑
core_path_must_exists = 提供的路徑必須存在，已略過 { $path }
core_must_be_directory_or_file = 提供的路徑必須指向有效的資料夾或檔案，已略過 { $path }
core_needs_allowed_extensions_limited_by_tool = 無法開始掃描：此工具可用的所有副檔名（{ $extensions }）皆已排除
core_needs_allowed_extensions = 無法開始掃描，因為沒有剩下允許的副檔名
core_excluded_paths_pointless_slash = 排除 / 沒有意義，因為這樣不會掃描任何檔案
core_paths_unable_to_get_device_id = 無法取得資料夾 { $path } 的裝置 ID
core_folder_does_not_exist = 資料夾「{ $path }」不存在
core_path_not_directory = 路徑「{ $path }」不是資料夾
core_test_error_for_folder = 資料夾「{ $path }」的測試錯誤
core_invalid_extension_contains_space = 副檔名「{ $extension }」包含空格，已略過
core_invalid_extension_contains_dot = 副檔名「{ $extension }」包含句點，已略過
core_needs_to_set_at_least_one_broken_option = 請至少選擇一種要檢查的損毀檔案類型
core_needs_to_set_at_least_one_bad_name_option = 請至少選擇一條要檢查的錯誤名稱規則
core_no_similarity_method_selected = 請至少選擇一種相似度方法

core_cannot_create_or_open_cache_file = 無法建立或開啟快取檔案「{ $file }」，原因：{ $reason }
core_failed_to_load_data_from_cache = 無法從快取檔案 { $file } 載入資料，原因：{ $reason }
core_failed_to_load_data_from_json_cache = 無法從 JSON 快取檔案 { $file } 載入資料，原因：{ $reason }
core_failed_to_write_data_to_cache = 無法將資料寫入快取檔案「{ $file }」，原因：{ $reason }
core_properly_saved_cache_entries = 已成功將 { $count } 筆快取項目儲存至檔案。
core_cannot_create_config_folder = 無法建立設定資料夾「{ $folder }」，原因：{ $reason }
core_cannot_create_cache_folder = 無法建立快取資料夾「{ $folder }」，原因：{ $reason }
core_cannot_set_config_cache_path = 無法設定設定與快取路徑，將不會使用設定與快取。

core_error_removing = 移除「{ $file }」時發生錯誤：{ $error }
core_error_moving_to_trash = 將「{ $file }」移至資源回收筒時發生錯誤：{ $error }
core_not_directory_remove = 嘗試移除的資料夾「{ $path }」不是資料夾
core_cannot_read_directory = 無法讀取資料夾「{ $path }」
core_cannot_read_entry_from_directory = 無法讀取資料夾「{ $path }」中的項目
core_folder_contains_file_inside = 資料夾「{ $folder }」中含有檔案「{ $entry }」

core_messages_limit_reached_characters = 訊息超過 { $limit } 個字元的上限，其餘部分已截斷
core_messages_limit_reached_lines = 訊息超過 { $limit } 行的上限，其餘部分已截斷

core_unable_check_hash_of_file = 無法檢查檔案「{ $file }」的雜湊值，原因：{ $reason }
core_error_checking_hash_of_file = 檢查檔案「{ $file }」的雜湊值時發生錯誤，原因：{ $reason }
core_error_comparing_fingerprints = 比對指紋時發生錯誤，原因：{ $reason }
core_unknown_exif_tag_group = 未知的 EXIF 標籤群組「{ $group }」
core_image_zero_dimensions = 影像寬度或高度為零「{ $path }」
core_image_open_failed = 無法開啟影像檔案「{ $path }」：{ $reason }
core_image_too_large = 影像太大（{ $width }x{ $height }），超過支援的 { $max } 像素

core_failed_to_spawn_command = 無法啟動命令「{ $command }」，原因：{ $reason }
core_failed_to_check_process_status = 無法檢查命令「{ $command }」的狀態，原因：{ $reason }
core_failed_to_wait_for_process = 無法等待命令「{ $command }」結束，原因：{ $reason }

core_video_file_does_not_exist = 影片檔案「{ $path }」不存在
core_failed_to_read_video_properties = 無法讀取影片「{ $file }」的屬性，原因：{ $reason }
core_failed_to_get_video_metadata = 無法取得影片「{ $file }」的中繼資料，原因：{ $reason }
core_failed_to_get_video_codec = 無法取得影片「{ $file }」的編解碼器
core_failed_to_get_video_duration = 無法取得影片「{ $file }」的長度
core_failed_to_get_video_dimensions = 無法取得影片「{ $file }」的尺寸
core_video_width_exceeds_limit = 影片「{ $file }」寬 { $width } 像素，超過上限 { $limit }
core_video_height_exceeds_limit = 影片「{ $file }」高 { $height } 像素，超過上限 { $limit }
core_unknown_codec = 未知的編解碼器「{ $codec }」
core_invalid_video_optimizer_mode = 無效的影片最佳化模式「{ $mode }」
core_failed_to_process_video = 無法處理影片「{ $file }」，原因：{ $reason }
core_failed_to_optimize_video = 無法最佳化影片「{ $file }」，原因：{ $reason }
core_optimized_file_larger = 最佳化後的檔案「{ $file }」（{ $new_size } 位元組）比原始檔案（{ $original_size } 位元組）更大，保留原始檔案
core_failed_to_get_metadata_of_optimized_file = 無法取得最佳化後檔案「{ $file }」的中繼資料，原因：{ $reason }
core_failed_to_replace_with_optimized = 無法以最佳化版本取代「{ $file }」，原因：{ $reason }
core_invalid_crop_rectangle = 無效的裁切矩形：左 { $left }，上 { $top }，右 { $right }，下 { $bottom }
core_failed_to_crop_video = 無法裁切影片「{ $file }」，原因：{ $reason }
core_failed_to_crop_video_file = 無法寫入裁切後的影片檔案「{ $file }」，原因：{ $reason }
core_cropped_video_not_created = 未建立裁切後的影片檔案「{ $file }」
core_video_processing_stopped_by_user = 影片處理已由使用者停止

core_failed_to_load_image_frame = 無法載入影格影像「{ $file }」，原因：{ $reason }
core_failed_to_extract_frame = 無法從影片「{ $file }」擷取影格，原因：{ $reason }
core_failed_to_extract_frame_at_seek_time = 無法擷取影片「{ $file }」第 { $time } 秒的影格，原因：{ $reason }
core_failed_get_frame_at_timestamp = 無法取得影片「{ $file }」第 { $timestamp } 秒的影格，原因：{ $reason }
core_failed_get_frame_from_file = 無法從檔案「{ $file }」取得影格，原因：{ $reason }
core_frame_dimensions_mismatch = 影片「{ $file }」的一個影格為 { $actual_width }x{ $actual_height }，應為 { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = 無法儲存縮圖「{ $file }」，原因：{ $reason }
core_failed_to_generate_thumbnail = 無法為「{ $file }」產生縮圖，原因：{ $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = 無法為「{ $file }」產生縮圖，各影格尺寸不同
core_thumbnail_generation_stopped_by_user = 縮圖產生已由使用者停止

core_ffmpeg_not_found = 找不到可用的 FFmpeg 安裝
core_ffmpeg_not_found_windows = 請確認 ffmpeg.exe 與 ffprobe.exe 位於 PATH 中或程式所在的資料夾中
core_failed_to_execute_ffmpeg = 無法對「{ $file }」執行 FFmpeg，原因：{ $reason }
core_ffmpeg_failed_with_status = FFmpeg 處理「{ $file }」失敗，狀態為 { $status }
